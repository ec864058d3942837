#pragma once
// The table of named character sets by which fetched documents declare
// their encoding, and conversion between UTF-8 and those character sets.
// Index 0 is UTF-8, which is never converted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct CharsetEntry {
  std::string displayName;
  uint32_t codePage = 0;  // Windows code-page number; 0 for UTF-8
  std::string secondName;
  std::string preferredName;
  std::vector<std::string> aliases;
};

class Charset {
 public:
  // Index of the character set with this name (ASCII case and '-' versus
  // '_' ignored, matched whole), or -1 when it is unknown or the converter
  // lacks it.
  static int32_t Find(std::string_view name);

  // Bytes in the character set to UTF-8. Bytes the character set does not
  // define become U+FFFD; the result ends at the first U+0000. `error` is
  // set for an index outside the table or a conversion that cannot run.
  static std::string Decode(std::string_view bytes, uint32_t index, bool* error = nullptr);

  // UTF-8 to the character set; characters it cannot hold become '?'.
  static std::string Encode(std::string_view text, uint32_t index, bool* error = nullptr);

  static std::string DisplayName(uint32_t index);
  static std::string PreferredName(uint32_t index);
  static std::vector<std::string> DisplayNames();
};

}  // namespace bh
