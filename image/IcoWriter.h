#pragma once
// Wraps one icon bitmap into an ICO file.
#include <string>
#include <string_view>

#include "core/Exception.h"

namespace bh {

class ICOCreateException : public Exception {
 public:
  using Exception::Exception;
};

// The bytes of an ICO file holding the one IconDib image. Width and height
// must lie within 1..256, else ICOCreateException with an empty message.
std::string IcoWriter(std::string_view iconDib);

}  // namespace bh
