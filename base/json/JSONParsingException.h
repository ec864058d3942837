#pragma once
// The JSON reader's only failure: where in the text reading stopped.
#include "core/Exception.h"

namespace bh {

class JSONParsingException : public Exception {
 public:
  explicit JSONParsingException(const char* position) : Exception("JSON parsing error"), position_(position) {}
  const char* Position() const { return position_; }

 private:
  const char* position_;
};

}  // namespace bh
