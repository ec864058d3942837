#pragma once
// What the port-mapping code shares: the log sink through which every
// operation reports its lines, the cancel handle every operation returns,
// the protocol ids and the wire ports of the gateway's services.
//
// Main thread only, like everything in services/portmap.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/HashName.h"
#include "net/address/PackedAddress.h"

namespace bh {

// A line's text, built only when a receiver keeps the line.
using PortMapText = std::function<std::string()>;
// Level 0: a failure the user should see; 1: what happened; 2: detail.
using PortMapLogSink = std::function<void(uint32_t level, PortMapText text)>;
// Invoked before the operation's completion, it stops the operation and no
// completion follows.
using PortMapCancel = std::function<void()>;
using PortMapDone = std::function<void(uint32_t error)>;

inline constexpr uint32_t kPortMapTcp = BH_ID("tcp");
inline constexpr uint32_t kPortMapUdp = BH_ID("udp");
static_assert(kPortMapTcp == 0x0b88ad8cu && kPortMapUdp == 0x0b88b1eeu);

// "UDP" for the udp id, "TCP" for every other id.
inline const char* PortMapProtocolText(uint32_t protocol) { return protocol == kPortMapUdp ? "UDP" : "TCP"; }

// Where the gateway's services listen. Tests that play the gateway on
// loopback move them; the defaults are the protocols' own.
struct PortMapWirePorts {
  uint16_t natPmpPort = 5351;
  uint16_t ssdpPort = 1900;
  // Where the multicast search requests go (and what their HOST names).
  PackedAddress ssdpGroup = ParseAddress("239.255.255.250", 1900);
};
PortMapWirePorts& GetPortMapWirePorts();

}  // namespace bh
