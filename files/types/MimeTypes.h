#pragma once
// The MIME type of a file by its extension, for the content type of static
// files and the kind of uploaded media.
#include <string>

namespace bh {

class MimeTypes {
 public:
  // `extension` with or without its leading dot, in any case; unknown and
  // empty extensions give "application/octet-stream". Rows are found by the
  // HashName id of the lower-case extension alone.
  static std::string Lookup(std::string extension);
};

}  // namespace bh
