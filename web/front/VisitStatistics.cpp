#include "web/front/VisitStatistics.h"

#include <utility>

#include "base/misc/FastHash64.h"
#include "base/time/DateFormat.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"

namespace bh {

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsBoundaryPrefix(std::string_view prefix, std::string_view key) {
  if (key.substr(0, prefix.size()) != prefix) return false;
  if (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '?')) return true;
  return key.size() == prefix.size() || key[prefix.size()] == '/' || key[prefix.size()] == '?';
}

// The entry with the greatest key not greater than `key`, or end().
template <class Map>
auto FloorEntry(Map& map, const std::string& key) {
  auto it = map.upper_bound(key);
  if (it == map.begin()) return map.end();
  return --it;
}

void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool StartsWithNoCaseText(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && EqualsNoCase(text.substr(0, word.size()), word);
}

}  // namespace

void VisitStatistics::Apply(const PropertyMap& statsSettings, bool advancedStats, std::string_view siteName) {
  forwardedFor_ = ParseUInt(statsSettings.GetByName("use_x_forwarded_for").GetString()) != 0;
  for (auto& [prefix, bucket] : buckets_) bucket.allowedUsers.clear();
  aliases_.clear();
  prefixesByUser_.clear();
  auto declare = [this](const std::string& prefix) -> StatisticsBucket& {
    StatisticsBucket& bucket = buckets_[prefix];
    bucket.pathHashSeed = FastHash64(prefix, 0);
    bucket.allowedUsers.insert(std::string());
    return bucket;
  };
  if (advancedStats) declare(LowerAscii(siteName));

  std::optional<std::string> current;
  for (const std::string& raw : SplitLines(std::string_view(statsSettings.GetByName("content").GetString()), EmptyLines::Keep)) {
    const std::string_view line = TrimBlankBytes(raw);
    if (line.empty()) {
      current.reset();
      continue;
    }
    if (line.substr(0, 2) == "//") continue;
    if (!current) {
      current = LowerAscii(line);
      declare(*current);
    } else if (StartsWithNoCaseText(line, "alias:")) {
      aliases_[std::string(line.substr(6))] = *current;
    } else {
      buckets_[*current].allowedUsers.insert(std::string(line));
      prefixesByUser_[std::string(line)].push_back(*current);
    }
  }
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    const bool declared = it->second.allowedUsers.erase(std::string()) > 0;
    if (!declared && it->second.Empty()) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

void VisitStatistics::RecordVisit(const PackedAddress& client, std::string_view rawKey, uint64_t unixTime) {
  std::string key = LowerAscii(rawKey);
  if (auto alias = FloorEntry(aliases_, key); alias != aliases_.end() && IsBoundaryPrefix(alias->first, key)) {
    key = alias->second + key.substr(alias->first.size());
  }
  auto bucket = FloorEntry(buckets_, key);
  if (bucket == buckets_.end() || !IsBoundaryPrefix(bucket->first, key)) return;
  const std::string path = key.substr(bucket->first.size());
  // Visitors without an IP address (through the onion service) count as
  // one placeholder address.
  const PackedAddress address =
      IsPackedIpv4(client) || IsPackedIpv6(client) ? client : ParseAddress("127.0.0.2", 11111);
  RecordEvent(bucket->second, address, path, unixTime);
}

void VisitStatistics::RecordEvent(StatisticsBucket& bucket, const PackedAddress& client, const std::string& path,
                                  uint64_t unixTime) const {
  const uint64_t hash = FastHash64(path, bucket.pathHashSeed);
  std::string* events = IsPackedIpv4(client) ? &bucket.ipv4Events : IsPackedIpv6(client) ? &bucket.ipv6Events : nullptr;
  if (!events) return;
  const bool newPath = !bucket.seenPathHashes.count(hash);
  // An event whose path cannot be listed could never be read back: both
  // count as one visit not recorded.
  if (bucket.dayEvents >= limits_.events ||
      (newPath && (bucket.seenPathHashes.size() >= limits_.paths ||
                   bucket.dayPathBytes + path.size() + 1 > limits_.pathBytes))) {
    ++bucket.overflow;
    return;
  }
  ++bucket.dayEvents;
  AppendLittleEndian(*events, hash, 8);
  events->append(client.data(), client.size() - 2);
  AppendLittleEndian(*events, unixTime & 0xffffffffu, 4);
  if (newPath) {
    bucket.seenPathHashes.insert(hash);
    bucket.dayPathBytes += path.size() + 1;
    bucket.newPaths.push_back(path);
  }
}

std::string VisitStatistics::PrefixOf(std::string_view rawPath, std::string_view user, bool anyUser) const {
  const std::string path = LowerAscii(rawPath);
  auto it = FloorEntry(buckets_, path);
  if (it == buckets_.end()) return std::string();
  const std::string& prefix = it->first;
  if (path.substr(0, prefix.size()) != prefix) return std::string();
  if (path.size() != prefix.size() && path[prefix.size()] != '/' && path[prefix.size()] != '?') return std::string();
  if (!anyUser && !it->second.allowedUsers.count(std::string(user)) && !it->second.allowedUsers.count("guest")) {
    return std::string();
  }
  return prefix;
}

const std::vector<std::string>* VisitStatistics::PrefixesOfUser(const std::string& user) const {
  auto it = prefixesByUser_.find(user);
  return it == prefixesByUser_.end() ? nullptr : &it->second;
}

std::vector<std::string> VisitStatistics::AllPrefixes() const {
  std::vector<std::string> prefixes;
  for (const auto& [prefix, bucket] : buckets_) prefixes.push_back(prefix);
  return prefixes;
}

BucketFlush TakeBucketFlush(StatisticsBucket& bucket, int64_t now) {
  BucketFlush flush;
  flush.ipv4Events = std::exchange(bucket.ipv4Events, std::string());
  flush.ipv6Events = std::exchange(bucket.ipv6Events, std::string());
  for (const std::string& path : bucket.newPaths) flush.paths += path + "\n";
  bucket.newPaths.clear();
  if (const uint64_t overflow = std::exchange(bucket.overflow, 0)) {
    flush.paths += std::string(kVisitOverflowLinePrefix) + std::to_string(overflow) + "\n";
  }
  int64_t named = now;
  if (bucket.dayTime == 0) {
    bucket.dayTime = now;
  } else if (FormatUtcDate(static_cast<uint64_t>(bucket.dayTime)) != FormatUtcDate(static_cast<uint64_t>(now))) {
    // The buffered events belong to the day that has just ended.
    named = bucket.dayTime;
    bucket.dayTime = now;
    bucket.seenPathHashes.clear();
    bucket.dayEvents = 0;
    bucket.dayPathBytes = 0;
  }
  flush.date = FormatUtcDate(static_cast<uint64_t>(named));
  return flush;
}

std::optional<std::string> GatherVisitKey(std::string_view target, std::string_view referer) {
  std::optional<std::string_view> page;
  for (size_t i = 0; i + 6 <= target.size(); ++i) {
    if (EqualsNoCase(target.substr(i, 6), "?page=")) {
      page = target.substr(i + 6);
      break;
    }
  }
  std::optional<std::string_view> refererRest;
  if (StartsWithNoCaseText(referer, "http://")) {
    refererRest = referer.substr(7);
  } else if (StartsWithNoCaseText(referer, "https://")) {
    refererRest = referer.substr(8);
  }
  if (!page) {
    if (refererRest) return std::string(*refererRest);
    return std::nullopt;
  }
  if (!refererRest) return std::string(*page);
  const size_t cut = page->find_first_of("/?");
  const std::string_view expected = cut == std::string_view::npos ? std::string_view() : page->substr(cut + 1);
  const std::string_view rest = *refererRest;
  if (!StartsWithNoCaseText(rest, expected)) return std::nullopt;
  if (rest.size() != expected.size() && rest[expected.size()] != '/' && rest[expected.size()] != '?') {
    return std::nullopt;
  }
  return std::string(*page);
}

}  // namespace bh
