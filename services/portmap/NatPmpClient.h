#pragma once
// The NAT-PMP client (RFC 6886): one mapping request to the gateway's port
// 5351, sent again once after 1200 ms without an answer, given up 3500 ms
// after that. Each call opens its own UDP socket; nothing is kept between
// calls.
//
// Main thread only. The completion (and every failure line) comes from a
// later task or socket event, never from inside the call; it runs once
// unless the cancel handle was invoked first. Callers drop the handle once
// the completion has run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/portmap/PortMapCommon.h"

namespace bh {

// The 12-byte mapping request: version 0, opcode 1 (UDP) or 2 (TCP), the
// internal port, the suggested external port and the lifetime, big-endian.
std::string BuildNatPmpRequest(uint32_t protocol, uint16_t internalPort, uint16_t externalPort, uint32_t lifetime);

// The fields of a mapping response that the client reads; nothing for a
// datagram shorter than 16 bytes.
struct NatPmpReply {
  uint16_t result = 0;
  uint16_t externalPort = 0;
};
std::optional<NatPmpReply> ParseNatPmpReply(std::string_view bytes);

// "  12  00020000.00500050.00000382": the length right-aligned in four
// places (five past 9999), two blanks and the first 48 bytes in hex.
std::string NatPmpDumpLine(std::string_view datagram);

// The resend waits, in milliseconds.
inline constexpr uint32_t kNatPmpFirstWaitMs = 1200;
inline constexpr uint32_t kNatPmpLastWaitMs = 3500;

PortMapCancel NatPmpMap(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lifetime,
                        PortMapLogSink log, PortMapDone done);
PortMapCancel NatPmpUnmap(const PackedAddress& gateway, uint32_t protocol, uint32_t port, PortMapLogSink log,
                          PortMapDone done);

}  // namespace bh
