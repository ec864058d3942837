#include "onion/OnionTestNetwork.h"

#include <cstdlib>
#include <string_view>

namespace bh {

bool OnionTestNetwork() {
  const char* path = std::getenv(kTorDirectoriesVariable);
  const char* mode = std::getenv(kTorTestNetworkVariable);
  return path != nullptr && *path != '\0' && mode != nullptr && std::string_view(mode) == "1";
}

bool IsRelayAddressAllowed(const PackedAddress& address, bool testNetwork) {
  if (IsPublicAddress(address) && IsUsableAddress(address)) return true;
  return testNetwork && IsPackedIpv4(address) && static_cast<uint8_t>(address[0]) == 127;
}

uint32_t TestNetworkPeriodMinutes(uint64_t votingSeconds) {
  const uint64_t minutes = votingSeconds * 24 / 60;
  return static_cast<uint32_t>(minutes == 0 ? 1 : minutes);
}

}  // namespace bh
