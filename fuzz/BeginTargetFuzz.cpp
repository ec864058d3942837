// The target of a client's BEGIN on a rendezvous circuit, checked against
// the service's own address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onion/service/HsServiceCells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr std::string_view kOwn = "abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion";
  bh::BeginTargetPort(std::string_view(reinterpret_cast<const char*>(data), size), kOwn);
  return 0;
}
