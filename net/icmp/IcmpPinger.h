#pragma once
// ICMP echo: one blocking echo for worker threads, and a repeated ping whose
// callbacks all arrive on the main thread. Echoes use an unprivileged ICMP
// datagram socket where the system allows one, else a raw socket (which
// needs CAP_NET_RAW); with neither, every echo is "no answer".
#include <cstdint>
#include <functional>

#include "net/address/PackedAddress.h"

namespace bh {

struct EchoResult {
  // Round trip in microseconds plus one (whole milliseconds * 1000 + 1);
  // 0 when no usable answer came.
  uint32_t time = 0;
  // The router that answered "time to live exceeded"; empty otherwise.
  PackedAddress hop;
};

inline constexpr uint32_t kEchoTimeoutMs = 2000;
inline constexpr uint32_t kEchoLateMs = 2200;

// Blocks for up to two seconds: worker threads only. The source is used
// only when its family is the destination's.
EchoResult SendIcmpEcho(const PackedAddress& source, const PackedAddress& destination, uint8_t timeToLive);

// Main thread. Echoes `count` times (0: until cancelled), starting about
// `intervalMs` apart; onReply(time) per echo, then onDone(0). The returned
// handle withdraws whatever is pending; no callback follows it.
std::function<void()> PingHost(const PackedAddress& source, const PackedAddress& destination, uint32_t intervalMs,
                               uint32_t count, std::function<void(uint32_t time)> onReply,
                               std::function<void(uint32_t code)> onDone);

// Main thread. Echoes with a rising time to live (from 1) until the
// destination answers: onHop per probe (the router, the destination itself
// at the end, or empty when nothing answered), then onDone(0); after
// `maxHops` (0 means 32) probes without the destination, onDone with "Max
// hops exceeded".
std::function<void()> TraceRoute(const PackedAddress& source, const PackedAddress& destination, uint32_t maxHops,
                                 std::function<void(const PackedAddress& hop)> onHop,
                                 std::function<void(uint32_t code)> onDone);

}  // namespace bh
