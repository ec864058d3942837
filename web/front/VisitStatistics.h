#pragma once
// A site's visit statistics in memory: buckets named by statistics
// prefixes (lower-case "name/path" prefixes), each collecting visit events
// (path hash, client address, time) until the visit-event flush writes
// them; aliases that map other spellings onto a prefix; and who may see
// each bucket. Main thread.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"
#include "net/address/PackedAddress.h"

namespace bh {

// What one bucket may gather for one day of its files. Paths and referrers
// come from outside, so without a bound every distinct one would be held in
// memory and listed on disk; visits past a bound are counted instead, and the
// count is written as one overflow line of the day's paths file.
struct VisitDayLimits {
  uint64_t events = 500'000;       // event records (at most 14 MB of IPv6 records)
  uint64_t paths = 50'000;         // distinct paths listed
  uint64_t pathBytes = 4'000'000;  // bytes of the paths file's lines
};

// The line that counts the visits a day could not record; it names no path
// of the day (no event refers to its hash).
inline constexpr std::string_view kVisitOverflowLinePrefix = "0_overflow ";

struct StatisticsBucket {
  int64_t dayTime = 0;  // Unix seconds naming the day of the files; 0 before the first flush
  uint64_t pathHashSeed = 0;
  std::string ipv4Events;  // records of 8 + 4 + 4 bytes
  std::string ipv6Events;  // records of 8 + 16 + 4 bytes
  std::vector<std::string> newPaths;
  std::set<uint64_t> seenPathHashes;
  std::set<std::string> allowedUsers;  // "guest" admits everybody
  // The current day's figures against VisitDayLimits, and the visits not
  // recorded since the last flush.
  uint64_t dayEvents = 0;
  uint64_t dayPathBytes = 0;
  uint64_t overflow = 0;
  bool Empty() const noexcept {
    return ipv4Events.empty() && ipv6Events.empty() && newPaths.empty() && overflow == 0;
  }
};

class VisitStatistics {
 public:
  // Rebuilds the buckets' declarations, the aliases and the prefixes by
  // user from the "content" text of the statistics settings; buffered
  // events survive. With advanced statistics the site's own name is a
  // prefix too.
  void Apply(const PropertyMap& statsSettings, bool advancedStats, std::string_view siteName);
  void RecordVisit(const PackedAddress& client, std::string_view key, uint64_t unixTime);
  // The prefix covering `path` that `user` (or anybody, with `anyUser`) may
  // see; empty when none.
  std::string PrefixOf(std::string_view path, std::string_view user, bool anyUser) const;
  const std::vector<std::string>* PrefixesOfUser(const std::string& user) const;
  std::vector<std::string> AllPrefixes() const;

  void SetDayLimits(VisitDayLimits limits) { limits_ = limits; }

  bool TrustsForwardedFor() const noexcept { return forwardedFor_; }
  const std::map<std::string, StatisticsBucket>& Buckets() const noexcept { return buckets_; }
  std::map<std::string, StatisticsBucket>& Buckets() noexcept { return buckets_; }

 private:
  void RecordEvent(StatisticsBucket& bucket, const PackedAddress& client, const std::string& path,
                   uint64_t unixTime) const;

  VisitDayLimits limits_;
  bool forwardedFor_ = false;
  std::map<std::string, StatisticsBucket> buckets_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::vector<std::string>> prefixesByUser_;
};

// What one flush step writes for a bucket: the taken buffers and the date
// that names the files. Empties the bucket's buffers and moves its day on;
// visits not recorded end the paths text as an overflow line with their
// count.
struct BucketFlush {
  std::string ipv4Events;
  std::string ipv6Events;
  std::string paths;  // one path per line, each ended by "\n"
  std::string date;   // UTC "%Y-%m-%d"
  bool Empty() const noexcept { return ipv4Events.empty() && ipv6Events.empty() && paths.empty(); }
};
BucketFlush TakeBucketFlush(StatisticsBucket& bucket, int64_t now);

// The visit key of a gather-image request (its raw target and Referer), or
// none when the request names no visit to record.
std::optional<std::string> GatherVisitKey(std::string_view target, std::string_view referer);

}  // namespace bh
