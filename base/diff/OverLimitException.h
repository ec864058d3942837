#pragma once
#include "core/Exception.h"

namespace bh {

// A computation gave up because it would need more steps than its caller
// allowed.
class OverLimitException : public Exception {
 public:
  OverLimitException() = default;
};

}  // namespace bh
