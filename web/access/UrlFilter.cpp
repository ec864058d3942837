#include "web/access/UrlFilter.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "base/text/TextCutting.h"
#include "core/object/IProp.h"
#include "web/access/PageProtection.h"
#include "web/front/FrontKeys.h"

namespace bh {

namespace {

constexpr std::string_view kLinkSchemes[] = {"http:", "https:", "ftp:", "magnet:", "plovik:", "dsc:"};

char AsciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsLinkWord(std::string_view word) {
  if (word.size() <= 5) return false;
  for (std::string_view scheme : kLinkSchemes) {
    if (word.size() >= scheme.size() && EqualsNoCase(word.substr(0, scheme.size()), scheme)) return true;
  }
  size_t mark = word.find('.');
  if (mark == std::string_view::npos) mark = word.find(':');
  if (mark == std::string_view::npos) mark = word.find('@');
  if (mark == std::string_view::npos || mark == 0 || mark == word.size() - 1) return false;
  // A plain number, a decimal or a time of day with one separator is not a
  // link; an address such as 10.0.0.1 is.
  size_t separators = 0;
  for (char c : word) {
    if (c == '.' || c == ':') {
      ++separators;
    } else if (c < '0' || c > '9') {
      return true;
    }
  }
  return separators > 1;
}

std::vector<std::string> SiteList(IObj* site, uint32_t key) {
  auto* props = CastTo<IProp>(site);
  return props ? props->Get(Value(key)).GetStringList() : StringList();
}

bool WhitelistBlocks(IObj* site, std::string_view content) {
  const std::vector<std::string> whitelist = SiteList(site, front::kUrlWhitelist);
  for (const std::string& link : ExtractLinks(content)) {
    const std::string lower = ToLowerAscii(link);
    const bool admitted = std::any_of(whitelist.begin(), whitelist.end(), [&](const std::string& entry) {
      return UrlWhitelistEntryMatches(entry, lower);
    });
    if (!admitted) return true;
  }
  return false;
}

bool BlacklistBlocks(IObj* site, std::string_view content) {
  for (const std::string& entry : SiteList(site, front::kContentBlacklist)) {
    if (entry.empty()) continue;
    const auto found = std::search(content.begin(), content.end(), entry.begin(), entry.end(),
                                   [](char a, char b) { return AsciiLowerByte(a) == AsciiLowerByte(b); });
    if (found != content.end()) return true;
  }
  return false;
}

// What the check needs until its verdict has been delivered; the pending
// access check's continuation holds it, the returned callable cancels
// through it.
struct UrlFilterState {
  InterfacePtr<IObj> visitor;
  uint32_t level = 0;
  std::string pagePath;
  std::string protection;
  std::string content;
  std::function<void(bool)> callback;
  std::function<void()> pending;
  bool cancelled = false;

  void Ask(std::shared_ptr<UrlFilterState> self, const char* right, void (*answered)(UrlFilterState&, uint32_t)) {
    pending = CheckAccessLevel(visitor.Get(), level, pagePath, protection, right,
                               [self = std::move(self), answered](uint32_t result) {
                                 self->pending = nullptr;
                                 if (!self->cancelled) answered(*self, result);
                               });
  }

  void Deliver(bool blocked) {
    auto done = std::exchange(callback, nullptr);
    if (done) done(blocked);
  }

  static void WhitelistAnswered(UrlFilterState& state, uint32_t result) {
    const InterfacePtr<IObj> site = SiteOfVisitor(state.visitor.Get());
    if (result != 0 && WhitelistBlocks(site.Get(), state.content)) {
      state.Deliver(true);
      return;
    }
    state.Ask(state.Self(), "urlfilter_blacklist_bypass", &BlacklistAnswered);
  }

  static void BlacklistAnswered(UrlFilterState& state, uint32_t result) {
    const InterfacePtr<IObj> site = SiteOfVisitor(state.visitor.Get());
    state.Deliver(result != 0 && BlacklistBlocks(site.Get(), state.content));
  }

  std::shared_ptr<UrlFilterState> Self() { return weakSelf.lock(); }
  std::weak_ptr<UrlFilterState> weakSelf;
};

}  // namespace

std::vector<std::string> ExtractLinks(std::string_view text) {
  std::vector<std::string> links;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
    const size_t start = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) > 0x20) ++at;
    const std::string_view word = text.substr(start, at - start);
    if (IsLinkWord(word)) links.emplace_back(word);
  }
  return links;
}

bool UrlWhitelistEntryMatches(std::string_view entryText, std::string_view link) {
  const std::string entry = ToLowerAscii(std::string(entryText));
  if (entry.empty() || link.starts_with(entry)) return true;
  // http and https count as one scheme: an entry for either admits both.
  if (link.starts_with("http:") && entry.starts_with("https:")) {
    return link.substr(5).starts_with(std::string_view(entry).substr(6));
  }
  if (link.starts_with("https:") && entry.starts_with("http:")) {
    return link.substr(6).starts_with(std::string_view(entry).substr(5));
  }
  return false;
}

std::function<void()> CheckUrlFilterBypass(IObj* visitor, uint32_t level, std::string_view pagePath,
                                           std::string_view protection, std::string content,
                                           std::function<void(bool blocked)> callback) {
  auto state = std::make_shared<UrlFilterState>();
  state->weakSelf = state;
  state->visitor = InterfacePtr<IObj>(visitor);
  state->level = level;
  state->pagePath = std::string(pagePath);
  state->protection = std::string(protection);
  state->content = std::move(content);
  state->callback = std::move(callback);
  state->Ask(state, "urlfilter_whitelist_bypass", &UrlFilterState::WhitelistAnswered);
  return [weak = std::weak_ptr<UrlFilterState>(state)] {
    const std::shared_ptr<UrlFilterState> held = weak.lock();
    if (!held) return;
    held->cancelled = true;
    held->callback = nullptr;
    if (auto pending = std::exchange(held->pending, nullptr)) pending();
  };
}

}  // namespace bh
