#pragma once
// Authoritative answering of one DNS request (RFC 1035 wire format) from a
// built zone. Only A, AAAA, NS and SOA records are ever produced; other query
// types get an empty NOERROR reply, names outside every zone NXDOMAIN with
// AA. Pure apart from the query meters: safe on any thread as long as the
// zone stays alive for the call (the server hands each call a zone that is
// never changed, see DnsZone.h).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

struct DnsZone;

enum class DnsMeter { A, Aaaa, Ns, Soa, Other, Count };

// Queries answered, by type. Counted from the answering thread, read and
// saved from the main thread.
struct DnsQueryMeters {
  std::atomic<uint64_t> counts[static_cast<size_t>(DnsMeter::Count)] = {};

  void Add(DnsMeter meter) noexcept { counts[static_cast<size_t>(meter)].fetch_add(1, std::memory_order_relaxed); }
  uint64_t Get(DnsMeter meter) const noexcept { return counts[static_cast<size_t>(meter)].load(std::memory_order_relaxed); }
};

inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeNs = 2;
inline constexpr uint16_t kDnsTypeSoa = 6;
inline constexpr uint16_t kDnsTypeAaaa = 28;

// The reply bytes, or empty when the request gets no reply. `now` (Unix
// seconds) makes the serial of SOA records that give none. `meters` may be
// null.
[[nodiscard]] std::string AnswerQuery(const DnsZone& zone, std::string_view request, DnsQueryMeters* meters,
                                      uint64_t now);

// The wire form of a dotted name, compressed against `reply` (the message
// built so far): the longest suffix found in it at an offset below 16384
// becomes a pointer. Empty when a label is longer than 63 bytes.
std::string EncodeDnsName(std::string_view name, std::string_view reply);
// The dotted text of an uncompressed wire name; empty when malformed.
std::string DecodeDnsName(std::string_view wire);
// SOA RDATA from the SOA text, with defaults for missing fields.
std::string BuildSoaRdata(std::string_view reply, std::string_view soaText, std::string_view zoneName,
                          std::string_view firstNameServer, uint64_t now);

// Cuts a reply that does not fit `limit` bytes at the last whole record
// that fits and sets TC; the counts of the header follow the cut. A reply
// that fits comes back unchanged; one whose header and question do not fit
// becomes the header alone with TC.
[[nodiscard]] std::string TruncateDnsReply(std::string_view reply, size_t limit);

}  // namespace bh
