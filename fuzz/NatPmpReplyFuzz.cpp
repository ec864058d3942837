// NAT-PMP answers as a gateway (or anyone on the path) may send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/portmap/NatPmpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto reply = bh::ParseNatPmpReply(input);
  if (reply.has_value() != (size >= 16)) __builtin_trap();
  (void)bh::NatPmpDumpLine(input);
  return 0;
}
