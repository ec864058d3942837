// Device description documents as a gateway serves them: the chosen control
// address must stay on the host that answered the search.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/url/Url.h"
#include "services/portmap/UpnpDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const bh::PackedAddress sender = bh::ParseAddress("192.168.1.1", 1900);
  static const std::vector<std::string> wanted = {"WANIPConnection:1", "WANPPPConnection:1"};
  const bh::UpnpServiceChoice choice =
      bh::ChooseUpnpService(input, "http://192.168.1.1:5000/rootDesc.xml", wanted, sender);
  if (choice.rejection.empty() &&
      bh::ParseAddress(bh::ParseUrl(choice.controlUrl).host, 0) != bh::WithPort(sender, 0)) {
    __builtin_trap();
  }
  return 0;
}
