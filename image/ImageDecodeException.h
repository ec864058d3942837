#pragma once
// Every picture decoding failure of the system. The message is empty for PNG
// and icon failures, and a fixed word or the JPEG library's text for JPEG.
#include "core/Exception.h"

namespace bh {

class ImageDecodeException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace bh
