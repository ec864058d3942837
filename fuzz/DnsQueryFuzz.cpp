// DNS requests as any peer may send them, answered from a small zone; every
// reply must be well formed enough to cut at record boundaries, and a cut
// reply must fit and carry TC.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/dns/DnsAnswer.h"
#include "services/dns/DnsZone.h"

namespace {

const bh::DnsZone& FuzzZone() {
  static const bh::DnsZone zone = [] {
    bh::DnsZone z;
    z.AddNameValues("example.org", {"192.0.2.1", "2001:db8::1", ">ns1.example.org", ">NS2.Other.Net", "junk"}, 300);
    z.AddNameValues("ns1.example.org", {"192.0.2.53"}, 100);
    z.AddNameValues("sub.example.org", {">ns.sub.example.org"}, 70);
    z.SetSoa("example.org", "auto", 600);
    z.SetSoa("a", "m r 1 2 3 4 5", 1);
    return z;
  }();
  return zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  bh::DnsQueryMeters meters;
  std::string reply = bh::AnswerQuery(FuzzZone(), request, &meters, 1790000000);
  if (reply.empty()) return 0;
  if (reply.size() < 12 || reply[0] != request[0] || reply[1] != request[1]) __builtin_trap();
  for (size_t limit : {size_t{12}, size_t{40}, size_t{512}}) {
    std::string cut = bh::TruncateDnsReply(reply, limit);
    if (reply.size() > limit && (cut.size() > limit || (cut[2] & 0x02) == 0)) __builtin_trap();
  }
  return 0;
}
