// Replies of a gateway's control service: the fault fields and the values
// read out of an action's answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/portmap/SoapCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)bh::ReadSoapFault(input);
  (void)bh::XmlElementText(input, "NewInternalClient");
  size_t position = 0;
  for (int i = 0; i < 64; ++i) {
    const size_t before = position;
    if (bh::XmlElementText(input, "service", &position).empty() && position == before) break;
    if (position <= before || position > input.size()) __builtin_trap();
  }
  return 0;
}
