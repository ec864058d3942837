#include "web/site/pagedb/TagIndex.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/misc/Random.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/unicode/TextFold.h"
#include "base/url/PercentEncoding.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"

namespace bh {

namespace {

constexpr uint32_t kFullPathKey = 0xD23CCF84u;  // HashName("full_path")
constexpr uint32_t kTimeKey = 0x7c9e7894u;

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Pages below a disabled folder or a site's storage folder are not indexed.
bool IsExcludedPath(const StringList& path) {
  for (const std::string& component : path) {
    if (StartsWithFolded(component, "1_disabled_")) return true;
    if (component.size() >= 6 && component[0] == '0' && component[1] == '_' &&
        StartsWithFolded(std::string_view(component).substr(2), "site")) {
      return true;
    }
  }
  return false;
}

uint64_t TimeOf(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return v.AsUInt32();
    case ValueType::Int32: return static_cast<uint64_t>(static_cast<int64_t>(v.AsInt32()));
    case ValueType::UInt64: return v.AsUInt64();
    case ValueType::Int64: return static_cast<uint64_t>(v.AsInt64());
    default: return 0;
  }
}

bool StartsWithPath(const StringList& path, const StringList& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool PassesFilters(const StringList& path, const StringList& include, const StringList& exclude,
                   const StringList& excludedPath) {
  if (!include.empty() && !StartsWithPath(path, include)) return false;
  if (!exclude.empty() && StartsWithPath(path, exclude)) return false;
  return path != excludedPath;
}

bool MapLess(const PropertyMap& a, const PropertyMap& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    const int keys = Value::Compare(x.first, y.first);
    if (keys != 0) return keys < 0;
    return Value::Compare(x.second, y.second) < 0;
  });
}

struct CandidateKey {
  const StringList* path;
  const PropertyMap* properties;
};
struct CandidateLess {
  bool operator()(const CandidateKey& a, const CandidateKey& b) const {
    if (*a.path != *b.path) return *a.path < *b.path;
    return MapLess(*a.properties, *b.properties);
  }
};

struct Ranked {
  uint64_t rank;
  const PropertyMap* properties;
};

void FixImagePath(PropertyMap& properties) {
  std::string img = properties.GetByName("img").GetString();
  if (img.compare(0, 2, "./") == 0) {
    StringList folders = properties.GetById(kFullPathKey).GetStringList();
    if (!folders.empty()) folders.erase(folders.begin());
    // A site's own page has no folders between: one slash, never "//",
    // which a browser would read as the start of another host's address.
    std::string joined = JoinStrings(folders, '/');
    img = "/" + joined + (joined.empty() ? "" : "/") + img.substr(2);
  }
  if (!img.empty() && img[0] == '/') img = UrlDecode(img);
  properties.Set(Value("img"), Value(img));
}

ValueList RankAndWindow(std::vector<Ranked> ranked, uint32_t offset, uint32_t limit) {
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return MapLess(*a.properties, *b.properties);
  });
  std::reverse(ranked.begin(), ranked.end());
  const size_t skip = std::min<size_t>(offset, ranked.size());
  const size_t keep = std::min<size_t>(limit, ranked.size() - skip);
  ValueList result;
  for (size_t i = skip; i < skip + keep; ++i) {
    PropertyMap properties = *ranked[i].properties;
    FixImagePath(properties);
    result.emplace_back(std::move(properties));
  }
  return result;
}

}  // namespace

std::string NormalizeTag(std::string_view tag) {
  std::string collapsed;
  for (char c : tag) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed.push_back(c);
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return TextFold(SanitizeControlChars(collapsed, LineBreaks::Replace, 4), FoldCase::Yes, StripAccents::Yes);
}

std::vector<std::string> TagKeys(std::string_view tags) {
  std::vector<std::string> keys;
  for (const std::string& piece : SplitString(tags, ',')) {
    std::string key = NormalizeTag(piece);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

TagIndex::TagIndex() : state_(std::make_shared<State>()) {}
TagIndex::~TagIndex() = default;

size_t TagIndex::TagCount() const { return state_->tags.size(); }
size_t TagIndex::TaggedPageCount() const { return state_->taggedPages.size(); }

Value TagIndex::AddPage(const StringList& path, const PropertyMap& properties) {
  if (IsExcludedPath(path)) return Value();
  const std::string& tagsText = properties.GetByName("tags").GetString();
  const std::vector<std::string> keys = TagKeys(tagsText);
  const uint64_t time = TimeOf(properties.GetById(kTimeKey));

  auto page = std::make_shared<const Page>(Page{path, properties});
  using Undo = std::function<void(State&)>;
  auto undo = std::make_shared<std::vector<Undo>>();
  State& state = *state_;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    auto bucket = state.tags.try_emplace(keys[i]).first;
    auto record = bucket->second.insert(bucket->second.end(), PageRecord{i, time, page});
    undo->push_back([bucket, record](State& s) {
      bucket->second.erase(record);
      if (bucket->second.empty()) s.tags.erase(bucket);
    });
  }
  if (!keys.empty()) {
    auto element = state.taggedPages.insert(state.taggedPages.end(), {path, tagsText});
    undo->push_back([element](State& s) { s.taggedPages.erase(element); });
  }
  if (properties.GetByName("needmod").IsTrue()) {
    const auto added = state.moderation.insert(path);
    if (added.second) undo->push_back([position = added.first](State& s) { s.moderation.erase(position); });
  }
  std::weak_ptr<State> weak = state_;
  return Value(ValueFunction([weak, undo](Value) {
    if (auto live = weak.lock()) {
      for (Undo& step : *undo) step(*live);
    }
    undo->clear();
    return Value();
  }));
}

ValueList TagIndex::QueryByTags(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                                const std::string& tags, uint32_t offset, uint32_t limit) {
  const std::vector<std::string> keys = TagKeys(tags);
  if (keys.empty()) return ValueList();
  std::map<CandidateKey, uint64_t, CandidateLess> candidates;
  for (const std::string& key : keys) {
    auto bucket = state_->tags.find(key);
    if (bucket == state_->tags.end()) continue;
    for (const PageRecord& record : bucket->second) {
      if (!PassesFilters(record.page->path, include, exclude, excludedPath)) continue;
      candidates[CandidateKey{&record.page->path, &record.page->properties}] = record.time;
    }
  }
  std::vector<Ranked> ranked;
  for (const auto& [key, time] : candidates) ranked.push_back({time, key.properties});
  return RankAndWindow(std::move(ranked), offset, limit);
}

ValueList TagIndex::RelatedPages(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                                 const std::string&, ValueList& history, uint32_t offset, uint32_t limit) {
  std::map<CandidateKey, uint64_t, CandidateLess> candidates;
  std::set<StringList> seen;
  uint64_t distance = 0;
  bool refilled = false;
  size_t i = 0;
  if (history.size() > 20) history.erase(history.begin(), history.end() - 20);
  std::reverse(history.begin(), history.end());

  while (candidates.size() < 32) {
    if (i >= history.size()) {
      if (refilled) break;
      history.clear();
      distance += 20;
      uint64_t remaining = state_->taggedPages.size();
      uint64_t wanted = 80;
      for (auto it = state_->taggedPages.begin(); it != state_->taggedPages.end() && remaining != 0 && wanted != 0;
           ++it) {
        const uint64_t r = static_cast<uint64_t>(std::rand());
        if (r % remaining < wanted) {
          history.emplace_back(ValueList{Value(it->first), Value(it->second)});
          --wanted;
        }
        --remaining;
      }
      std::shuffle(history.begin(), history.end(), SharedRandomEngine());
      refilled = true;
      i = 0;
      continue;
    }
    const Value entry = history[i++];
    const ValueList& pair = entry.GetList();
    if (pair.size() < 2) continue;
    const StringList path = pair[0].GetStringList();
    if (!seen.insert(path).second) continue;
    uint64_t k = 0;
    for (const std::string& key : TagKeys(pair[1].GetString())) {
      auto bucket = state_->tags.find(key);
      if (bucket == state_->tags.end()) continue;
      const uint64_t tagDivisor = std::min<uint64_t>(distance + 8 + k, 55);
      for (const PageRecord& record : bucket->second) {
        if (!PassesFilters(record.page->path, include, exclude, excludedPath)) continue;
        const Value* tags = record.page->properties.FindByName("tags");
        history.emplace_back(ValueList{Value(record.page->path), tags ? *tags : Value()});
        const uint64_t positionDivisor = std::min<uint64_t>(record.tagPosition + distance + 8, 55);
        candidates[CandidateKey{&record.page->path, &record.page->properties}] +=
            400 / positionDivisor + 400 / tagDivisor;
      }
      ++k;
    }
    distance = distance == 0 ? 2 : distance + 1;
  }

  std::vector<Ranked> ranked;
  for (const auto& [key, score] : candidates) {
    uint64_t s = std::min<uint64_t>(score, 300) * 1024;
    const uint64_t m = static_cast<uint64_t>(std::rand()) % 4;
    s = s + (s * m) / 10;
    if (seen.count(*key.path)) s = s / 16 + 1;
    ranked.push_back({s, key.properties});
  }
  return RankAndWindow(std::move(ranked), offset, limit);
}

ValueList TagIndex::ListNeedsModerationBelow(const StringList& prefix) {
  ValueList result;
  for (auto it = state_->moderation.upper_bound(prefix); it != state_->moderation.end(); ++it) {
    if (!StartsWithPath(*it, prefix)) break;
    result.emplace_back(*it);
  }
  return result;
}

bool TagIndex::NeedsModeration(const StringList& path) { return state_->moderation.count(path) != 0; }

namespace {

const ClassRegistration kTagIndexRegistration(kPageDbService, kTypePageDb, MakeObject<TagIndex>);
const ClassRegistration kEntryRegistration(kPageDbService, kTypePageDbEntry, MakeObject<PropertyObject>);
const ClassRegistration kSiteRegistration(kPageDbService, kTypePageDbSite, MakeObject<ContainerObject>);

}  // namespace
}  // namespace bh
