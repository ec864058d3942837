#pragma once
// Failures of the compression streams and content codings.
#include "core/Exception.h"

namespace bh {

class CompressionException : public Exception {
 public:
  using Exception::Exception;
};

// zlib refused a set-up or reported damaged data.
class GZException : public CompressionException {
 public:
  GZException() : CompressionException("zlib stream error") {}
};

}  // namespace bh
