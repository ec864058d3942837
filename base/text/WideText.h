#pragma once
// Conversion between UTF-8 (the program's text) and UTF-16 (char16_t, the
// form of the platform's wide-character interfaces). A conversion never
// fails: an invalid UTF-8 byte or an unpaired surrogate becomes '_', or
// U+FFFD for text exchanged with other programs (WideTextRule::Exchange).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Position map between a UTF-8 text and its UTF-16 form, filled by a
// conversion on request. Each entry points at the start of the character
// that contains the byte (or unit).
struct TextIndexMap {
  std::vector<uint32_t> byteToUnit;
  bool byteToUnitFilled = false;
  std::vector<uint32_t> unitToByte;
  bool unitToByteFilled = false;

  uint32_t ByteToUnit(size_t byteIndex) const { return byteToUnit[byteIndex]; }
  uint32_t UnitToByte(size_t unitIndex) const { return unitToByte[unitIndex]; }
};

// What a conversion makes of what is not valid text, and of 0 units.
enum class WideTextRule {
  // The program's own texts: '_' for an invalid byte or unpaired surrogate;
  // a 0 unit inside an explicit length is dropped.
  Program,
  // Text handed over by or to other programs (the display's titles and key
  // input, the clipboard, dropped file names): U+FFFD, as their converters
  // write it, and every 0 unit kept, since the readers of such text stop at
  // the first NUL themselves.
  Exchange,
};

// A negative length means: up to the first NUL byte (or 0 unit).
std::u16string Utf8ToWide(const char* text, ptrdiff_t length, TextIndexMap* map = nullptr,
                          WideTextRule rule = WideTextRule::Program);
std::string WideToUtf8(const char16_t* text, ptrdiff_t length, TextIndexMap* map = nullptr,
                       WideTextRule rule = WideTextRule::Program);

inline std::u16string Utf8ToWide(std::string_view text, TextIndexMap* map = nullptr) {
  return Utf8ToWide(text.data(), static_cast<ptrdiff_t>(text.size()), map);
}
inline std::string WideToUtf8(std::u16string_view text, TextIndexMap* map = nullptr) {
  return WideToUtf8(text.data(), static_cast<ptrdiff_t>(text.size()), map);
}
inline std::u16string Utf8ToWide(std::string_view text, WideTextRule rule) {
  return Utf8ToWide(text.data(), static_cast<ptrdiff_t>(text.size()), nullptr, rule);
}
inline std::string WideToUtf8(std::u16string_view text, WideTextRule rule) {
  return WideToUtf8(text.data(), static_cast<ptrdiff_t>(text.size()), nullptr, rule);
}

}  // namespace bh
