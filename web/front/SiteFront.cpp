#include "web/front/SiteFront.h"

#include <cstdlib>
#include <utility>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/time/DateFormat.h"
#include "base/url/Url.h"
#include "core/app/AppEventLog.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "crypto/RandomBytes.h"
#include "crypto/SecureWipe.h"
#include "files/dirs/EnumDirectory.h"
#include "files/resources/EmbeddedResources.h"
#include "files/system/IAsyncFileSys.h"
#include "files/types/MimeTypes.h"
#include "files/whole/WholeFileRead.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/HttpRequestTraits.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHttpResponse.h"
#include "web/access/UserLevels.h"
#include "web/front/FrontKeys.h"
#include "web/front/IPageHandler.h"
#include "web/front/RedirectRules.h"
#include "web/front/ReplyWriters.h"
#include "web/front/RequestPath.h"
#include "web/front/SiteLog.h"
#include "web/front/SiteRuleTexts.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

using namespace front;

constexpr std::string_view kAcmePrefix = "/.well-known/acme-challenge/";
constexpr uint64_t kProtectionReadLimit = 1'000'000;
constexpr uint64_t kKeyRotationSeconds = 120;

bool StartsWithAcmeChallenge(std::string_view target) {
  return target.size() >= kAcmePrefix.size() && EqualsNoCase(target.substr(0, kAcmePrefix.size()), kAcmePrefix);
}

// The built-in default text of a protection rule set, under which a site's
// own rules are read. A missing or damaged built-in file reads as empty.
std::string BuiltInProtectionText(uint32_t ruleSet) {
  const char* path = ruleSet == kProtection          ? "protection/protection.txt"
                     : ruleSet == kProtectionUserDir ? "protection/protection_user_dir.txt"
                                                     : "protection/protection_other_user_dir.txt";
  try {
    return LoadEmbeddedResource(HashName(path));
  } catch (const std::exception&) {
    return std::string();
  }
}

const ClassRegistration kSiteRegistration(service::kSites, kTypeSite, MakeObject<SiteFront>);

}  // namespace

SiteFront::SiteFront() : certificate_(std::make_shared<CertificateHolder>()), alive_(std::make_shared<bool>(true)) {}

SiteFront::~SiteFront() {
  *alive_ = false;
  CancelPending();
}

void SiteFront::CancelPending() {
  if (auto step = std::exchange(pendingStep_, nullptr)) step();
  if (auto sweep = std::exchange(sessionSweep_, nullptr)) sweep();
  if (auto removal = std::exchange(sessionRemoval_, nullptr)) removal();
  if (auto flush = std::exchange(eventFlush_, nullptr)) flush();
  if (auto timer = std::exchange(accessLogTimer_, nullptr)) timer();
  if (auto write = std::exchange(pendingLogWrite_, nullptr)) write();
}

ComponentPath SiteFront::SitePath() {
  ComponentPath path;
  const Value value = Get(Value(kPath));
  for (const std::string& part : value.GetStringList()) path.push_back(part);
  if (path.empty() && value.Type() == ValueType::String) path = SplitPath(value.GetString());
  return path;
}

// ---------------------------------------------------------------------------
// Set-up and life.

PropertyMap SiteFront::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void SiteFront::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ContainerObjectBase::Finish(std::move(remaining), stack);
  const std::string name = Get(Value(HashName("name"))).GetString();
  LogSiteLine("Created site " + name);
  Set(Value(kHttpsCert), Value(MakeCertificateHolderObject(certificate_)));
  const struct {
    uint32_t service;
    uint32_t type;
  } children[] = {
      {service::kUsers, kTypeUsers},
      {service::kSites, kTypeSessions},
      {service::kFeeds, kTypeFeeds},
      {service::kChat, kTypeChats},
  };
  for (const auto& child : children) {
    IFactory* factory = ServiceRegistry::GetFactory(child.service);
    if (!factory) continue;
    CreateObject(*factory, MakePropertyMap(Value(kType), Value(child.type), Value(HashName("name")), Value(child.type)),
                 ConstructionStack{InterfacePtr<IObj>(Identity())});
  }
  RotateKeys();
  RotateKeys();
}

void SiteFront::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunning), Value());
  LogSiteLine("Destroyed site " + Get(Value(HashName("name"))).GetString());
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    if (auto* setup = CastTo<ISetup>(list->GetChild(static_cast<uint32_t>(i)))) setup->Destroy(PropertyMap());
  }
  list->TakeAll();
  CancelPending();
  ContainerObjectBase::Destroy(std::move(properties));
}

void SiteFront::RotateKeys() {
  lastKeyRotation_ = MonotonicSeconds();
  keysDrawn_ = true;
  for (const auto& [current, previous] : {std::pair{kRlKey, kRlKeyB}, std::pair{kRlKey2, kRlKey2B}}) {
    const Value old = Get(Value(current));
    Set(Value(current), Value(RandomBytes(32)));
    Set(Value(previous), old);
  }
}

// ---------------------------------------------------------------------------
// Requests.

void SiteFront::HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) {
  InterfacePtr<IObj> hold(Identity());
  // The client address comes from X-Forwarded-For only when this site says
  // so; otherwise an address the server took from the header is dropped.
  // The connection serves this one request, so the address goes with it.
  PackedAddress forwarded;
  if (forwardedFor_) {
    if (const auto header = head.Find("x-forwarded-for")) forwarded = ParseForwardedFor(*header);
  }
  connection->SetForwardedAddress(forwarded);

  if (accessLog_.mode != kAccessLogOff) StartAccessLog(head, *connection);

  if (!ready_) {
    SendServerErrorReply(std::move(connection));
    return;
  }
  const std::string& target = head.path;

  if (!gatherPrefix_.empty() && target.compare(0, gatherPrefix_.size(), gatherPrefix_) == 0) {
    SendGatherImage(head, std::move(connection));
    return;
  }
  if (advancedStats_) {
    statistics_.RecordVisit(connection->GetRemoteAddress(), Get(Value(HashName("name"))).GetString() + target,
                            UnixTimeNow());
  }

  if (sslRedir_) {
    auto* connectionProps = CastTo<IProp>(connection.Get());
    const bool onTls = connectionProps && connectionProps->Get(Value(kIsSsl)).IsTrue();
    if (!onTls && !StartsWithAcmeChallenge(target)) {
      // The host without its port; an IPv6 literal keeps its brackets.
      const std::string host = !head.host.empty() && head.host[0] == '['
                                   ? head.host.substr(0, head.host.find(']') + 1)
                                   : head.host.substr(0, head.host.find(':'));
      const Value port = Get(Value(kHttpsPort));
      const bool isInteger = port.IsInteger();
      const uint32_t portNumber = isInteger ? LevelNumberOf(port) : 0;
      if (portNumber == 0) {
        SendServerErrorReply(std::move(connection));
        return;
      }
      const std::string portText = portNumber == 443 ? std::string() : ":" + UIntToString(portNumber);
      SendFoundReply(std::move(connection), "https://" + host + portText + target, nullptr);
      return;
    }
  }

  InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, connection);
  if (!response) return;

  if (!redirects_.empty() && !StartsWithAcmeChallenge(target)) {
    const RedirectDecision decision = LookUpRedirect(redirects_, response->GetRequest().path);
    if (decision.kind == RedirectDecision::Kind::NotFound) {
      SendNotFoundReply(std::move(response));
      return;
    }
    if (decision.kind == RedirectDecision::Kind::Found) {
      SendFoundReply(std::move(response), decision.location, nullptr);
      return;
    }
  }

  auto* sessions = CastTo<IPageHandler>(FindChildOfType(kTypeSessions));
  if (!sessions) {
    SendServerErrorReply(std::move(response));
    return;
  }
  sessions->HandleRequest(std::move(response));
}

bool SiteFront::HasIndex(uint32_t key) { return key == HashName("name"); }

ObjectList SiteFront::FindIndexed(const Value& value, uint32_t key) {
  ObjectList found;
  if (!HasIndex(key)) return found;
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = 0; i < list->Count(); ++i) {
    IObj* child = list->GetChild(static_cast<uint32_t>(i));
    auto* props = CastTo<IProp>(child);
    if (props && props->Get(Value(key)) == value) found.emplace_back(child);
  }
  return found;
}

IObj* SiteFront::FindChildOfType(uint32_t type) {
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = 0; i < list->Count(); ++i) {
    IObj* child = list->GetChild(static_cast<uint32_t>(i));
    auto* props = CastTo<IProp>(child);
    if (props && props->Get(Value(kType)) == Value(type)) return child;
  }
  return nullptr;
}

void SiteFront::StartAccessLog(const HttpRequestHead& head, IHTTPRequestSocket& connection) {
  auto line = std::make_shared<AccessLogLine>(StartAccessLogLine(
      accessLog_.mode, "", head, connection.GetRemoteAddress(), static_cast<int64_t>(UnixTimeNow())));
  std::weak_ptr<bool> alive = alive_;
  // The line is finished when the exchange ends, however it ends; a close
  // handler installed before this one still runs.
  auto previous = std::make_shared<HttpCloseHandler>();
  *previous = connection.SetCloseHandler([this, alive, line, previous](IHTTPRequestSocket* ended) {
    if (*previous) (*previous)(ended);
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    auto* props = CastTo<IProp>(ended);
    const Value status = props ? props->Get(Value(httpprop::kReplyStatus)) : Value();
    const Value bytes = props ? props->Get(Value(httpprop::kBytesSent)) : Value();
    pendingLog_ += FinishAccessLogLine(*line, status, bytes);
  });
}

void SiteFront::SendGatherImage(const HttpRequestHead& head, InterfacePtr<IHTTPRequestSocket> connection) {
  if (!forwardedFor_ && statistics_.TrustsForwardedFor()) {
    PackedAddress forwarded;
    if (const auto header = head.Find("x-forwarded-for")) forwarded = ParseForwardedFor(*header);
    connection->SetForwardedAddress(forwarded);
  }
  const auto referer = head.Find("referer");
  if (const auto key = GatherVisitKey(head.path, referer ? *referer : std::string_view())) {
    statistics_.RecordVisit(connection->GetRemoteAddress(), *key, UnixTimeNow());
  }
  PropertyMap headers;
  headers.Set(Value("Expires"), Value("Tue, 03 Jul 2001 06:00:00 GMT"));
  headers.Set(Value("Last-Modified"), Value(FormatHttpDate(UnixTimeNow())));
  headers.Set(Value("Cache-Control"), Value("max-age=0, no-cache, must-revalidate, proxy-revalidate"));
  SendPageReply(200, headers, gatherImageType_, gatherImage_, nullptr, connection.Get());
}

void SiteFront::ApplyStatisticsSettings() {
  advancedStats_ = ParseUInt(GetRef(Value(kServerSettings)).GetMap().GetByName("adv_stats").GetString()) != 0;
  statistics_.Apply(GetRef(Value(kStatsSettings)).GetMap(), advancedStats_, Get(Value(HashName("name"))).GetString());
}

// ---------------------------------------------------------------------------
// Messages.

Value SiteFront::Handle(const Value& message, const Value& argument) {
  if (message == Value(kMsgLevelId)) return Value(LevelIdName(LevelNumberOf(argument)));
  if (message == Value(kMsgLevelName)) return Value(LevelDisplayName(LevelNumberOf(argument)));
  if (message == Value(kMsgEnumLevels)) return EnumLevels();
  if (message == Value(kMsgReload)) {
    reloadCountdown_ = 1;
    return Value(int32_t{1});
  }
  const bool feeds = message == Value(kMsgFeedsUpdate) || message == Value(kMsgFeedsAdd);
  if (feeds || message == Value(kMsgChatsUpdate)) {
    IObj* child = FindChildByValue(CastTo<IChildList>(Identity()), Value(feeds ? kTypeFeeds : kTypeChats),
                                   Value(HashName("name")));
    auto* msg = CastTo<IMsg>(child);
    return msg ? msg->Handle(message, argument) : Value(ValueType::Absent);
  }
  if (message == Value(kMsgPrefixForViewer) || message == Value(kMsgPrefixForPath)) {
    const ValueList& list = argument.GetList();
    const std::string path = list.size() > 0 ? list[0].GetString() : std::string();
    const std::string user = list.size() > 1 ? list[1].GetString() : std::string();
    return Value(statistics_.PrefixOf(path, user, message == Value(kMsgPrefixForPath)));
  }
  if (message == Value(kMsgPrefixesOfUser)) {
    const std::vector<std::string>* prefixes = statistics_.PrefixesOfUser(argument.GetString());
    return prefixes ? Value(StringList(prefixes->begin(), prefixes->end())) : Value();
  }
  if (message == Value(kMsgAllPrefixes)) {
    const std::vector<std::string> prefixes = statistics_.AllPrefixes();
    return Value(StringList(prefixes.begin(), prefixes.end()));
  }
  return Value(ValueType::Absent);
}

// ---------------------------------------------------------------------------
// Property reactions.

void SiteFront::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (!key.IsInteger()) return;
  const uint32_t id = LevelNumberOf(key);
  if (id == kRunning) {
    const bool now = newValue.IsTrue();
    if (now != oldValue.IsTrue()) OnRunningChanged(now);
  } else if (id == kServerSettings) {
    accessLog_ = ConfigureAccessLog(newValue.GetMap(), SitePath());
  } else if (id == kCurrentCertPem) {
    const std::string name = Get(Value(HashName("name"))).GetString();
    if (newValue.GetString().empty() && !oldValue.GetString().empty()) {
      LogSiteLine("Unloaded SSL cert for site " + name);
    } else if (!newValue.GetString().empty()) {
      LogSiteLine(LoadedCertificateLine(name, newValue.GetString()));
    }
  } else if (id == kPurge) {
    uint32_t soon = static_cast<uint32_t>(std::rand() % 8 + 2);
    reloadCountdown_ = std::min(reloadCountdown_ == 0 ? soon : reloadCountdown_, soon);
    if (reloadCountdown_ == 0) reloadCountdown_ = 1;
  }
}

void SiteFront::OnRunningChanged(bool running) {
  if (running) {
    Set(Value(kReadySince), Value());
    ready_ = false;
    notLoading_ = false;
    // A start begins a fresh round of certificate and address updates;
    // an old failure must not stand in the status until the next one.
    Set(Value(kAcmeStatus), Value());
    for (uint32_t status : {kDdnsStatus4, kDdnsStatus6}) {
      if (GetRef(Value(status)).GetMap().GetByName("last_error").IsTrue()) Set(Value(status), Value());
    }
    ArmAccessLogFlush();
    if (MonotonicSeconds() - lastKeyRotation_ > kKeyRotationSeconds) RotateKeys();
    ReloadSettings();
    FlushVisitEvents();
    std::weak_ptr<bool> alive = alive_;
    if (auto sweep = std::exchange(sessionSweep_, nullptr)) sweep();
    sessionSweep_ = PostAfterMilliseconds(10'000, [this, alive] {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      sessionSweep_ = nullptr;
      ArmSessionSweep();
    });
    if (auto* ddns = CastTo<IMsg>(GetDdnsService().Get())) ddns->Handle(Value(kMsgDdnsRefresh), Value());
    return;
  }
  FlushAccessLogNow();
  CancelPending();
}

// ---------------------------------------------------------------------------
// The session sweep.

uint32_t SessionSweepBaseSeconds(const Value& ttl) {
  if (ttl.IsEmpty() || ttl.IsAbsent() || (ttl.Type() == ValueType::String && ttl.GetString().empty())) return 300;
  if (!ttl.IsInteger()) return 150;
  uint32_t t = LevelNumberOf(ttl);
  t = std::min<uint32_t>(t, 315'360'000);
  t = std::max<uint32_t>(t, 300);
  t = std::min<uint32_t>(t, 600);
  return t / 2;
}

uint32_t SessionLifetimeSeconds(const PropertyMap& serverSettings) {
  const Value* ttl = serverSettings.FindByName("session_ttl");
  const uint32_t seconds = ParseUInt(ttl ? ttl->GetString() : std::string("86400"));
  return std::clamp<uint32_t>(seconds, 300, 315'360'000);
}

void SiteFront::ArmSessionSweep() {
  const Value* ttl = GetRef(Value(kServerSettings)).GetMap().FindByName("session_ttl");
  const uint32_t delay = SessionSweepBaseSeconds(ttl ? *ttl : Value()) + static_cast<uint32_t>(std::rand() % 20);
  std::weak_ptr<bool> alive = alive_;
  if (auto sweep = std::exchange(sessionSweep_, nullptr)) sweep();
  sessionSweep_ = PostAfterMilliseconds(int64_t{delay} * 1000, [this, alive] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    sessionSweep_ = nullptr;
    SweepSessions();
  });
}

void SiteFront::SweepSessions() {
  if (auto sweep = std::exchange(sessionSweep_, nullptr)) sweep();
  const uint32_t lifetime = SessionLifetimeSeconds(GetRef(Value(kServerSettings)).GetMap());
  ComponentPath folder = SitePath();
  folder.insert(folder.end(), {"0_site", "sessions"});
  std::weak_ptr<bool> alive = alive_;
  sessionSweep_ = EnumDirectory(
      folder, HiddenEntries::Include, 1,
      [this, alive, folder, lifetime](std::vector<DirectoryEntry> entries, uint32_t, EnumContinuation next) {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        // The end of the listing, or an error, ends the sweep; an entry
        // that came with an error is looked at next time.
        if (entries.empty() || !next) {
          sessionSweep_ = nullptr;
          ArmSessionSweep();
          return;
        }
        const DirectoryEntry& entry = entries.front();
        const uint64_t age = UnixTimeNow() - entry.lastModified;
        if (entry.isDirectory || age < lifetime) {
          next();
          return;
        }
        ComponentPath file = folder;
        file.push_back(entry.name);
        sessionRemoval_ = GetAsyncFileSys().Remove(file, [this, alive, next](uint32_t) {
          auto flag = alive.lock();
          if (!flag || !*flag) return;
          sessionRemoval_ = nullptr;
          next();
        });
      });
}

// ---------------------------------------------------------------------------
// The visit-event flush.

void SiteFront::FlushVisitEvents() {
  if (eventFlush_) return;
  std::weak_ptr<bool> alive = alive_;
  auto again = [this, alive](int64_t delayMs) {
    eventFlush_ = PostAfterMilliseconds(delayMs, [this, alive] {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      eventFlush_ = nullptr;
      FlushVisitEvents();
    });
  };
  auto& buckets = statistics_.Buckets();
  auto next = buckets.upper_bound(eventFlushPosition_);
  if (next == buckets.end()) {
    eventFlushPosition_.clear();
    ApplyStatisticsSettings();
    again(20'000);
    return;
  }
  eventFlushPosition_ = next->first;
  auto flush = std::make_shared<BucketFlush>(TakeBucketFlush(next->second, static_cast<int64_t>(UnixTimeNow())));
  if (flush->Empty()) {
    again(300);
    return;
  }
  const ComponentPath sitePath = SitePath();
  ComponentPath folder = sitePath;
  folder.insert(folder.end(), {"0_site", "stats_logs"});
  const std::string stem = next->first + "_" + flush->date;
  auto file = [folder, stem](const char* ending) {
    ComponentPath path = folder;
    path.push_back(stem + ending);
    return path;
  };
  // Each step starts when the one before it has ended; the outcomes are
  // not looked at.
  auto appendPaths = [this, alive, flush, file, again]() {
    if (flush->paths.empty()) {
      eventFlush_ = nullptr;
      again(300);
      return;
    }
    CancelHandle h = AppendToFileEndAsync(file("_paths.dat"), flush->paths, [this, alive, again](uint32_t) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      eventFlush_ = nullptr;
      again(300);
    });
    eventFlush_ = [h] { h(); };
  };
  auto appendIpv6 = [this, alive, flush, file, appendPaths]() {
    CancelHandle h = AppendToFileEndAsync(file("_events6.dat"), flush->ipv6Events, [this, alive, appendPaths](uint32_t) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      eventFlush_ = nullptr;
      appendPaths();
    });
    eventFlush_ = [h] { h(); };
  };
  auto appendIpv4 = [this, alive, flush, file, appendIpv6]() {
    CancelHandle h = AppendToFileEndAsync(file("_events4.dat"), flush->ipv4Events, [this, alive, appendIpv6](uint32_t) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      eventFlush_ = nullptr;
      appendIpv6();
    });
    eventFlush_ = [h] { h(); };
  };
  eventFlush_ = GetAsyncFileSys().CreateDir(folder, static_cast<uint32_t>(sitePath.size()),
                                            [this, alive, appendIpv4](uint32_t, uint32_t) {
                                              auto flag = alive.lock();
                                              if (!flag || !*flag) return;
                                              eventFlush_ = nullptr;
                                              appendIpv4();
                                            });
}

// ---------------------------------------------------------------------------
// The access log's flushes.

void SiteFront::ArmAccessLogFlush() {
  if (auto timer = std::exchange(accessLogTimer_, nullptr)) timer();
  std::weak_ptr<bool> alive = alive_;
  accessLogTimer_ = PostAfterMilliseconds(2400 + std::rand() % 2048, [this, alive] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    accessLogTimer_ = nullptr;
    FlushAccessLog();
  });
}

namespace {
// At most one access-log write runs at a time in the whole process.
bool accessLogWriteRunning = false;
}  // namespace

void SiteFront::FlushAccessLog() {
  if (auto write = std::exchange(pendingLogWrite_, nullptr)) write();
  if (pendingLog_.empty() || accessLog_.path.empty()) {
    pendingLog_.clear();
    ArmAccessLogFlush();
    return;
  }
  if (accessLogWriteRunning) {
    ArmAccessLogFlush();
    return;
  }
  accessLogWriteRunning = true;
  const size_t handed = pendingLog_.size();
  std::weak_ptr<bool> alive = alive_;
  auto done = std::make_shared<bool>(false);
  CreateFolderPath(ParentPath(accessLog_.path));
  CancelHandle handle = AppendToFileEndAsync(accessLog_.path, pendingLog_, [this, alive, handed, done](uint32_t) {
    *done = true;
    accessLogWriteRunning = false;
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    pendingLogWrite_ = nullptr;
    pendingLog_.erase(0, std::min(handed, pendingLog_.size()));
    ArmAccessLogFlush();
  });
  pendingLogWrite_ = [handle, done] {
    handle();
    if (!*done) accessLogWriteRunning = false;
  };
}

void SiteFront::FlushAccessLogNow() {
  if (auto write = std::exchange(pendingLogWrite_, nullptr)) write();
  if (pendingLog_.empty()) return;
  if (!accessLog_.path.empty()) AppendToFileNow(accessLog_.path, pendingLog_);
  pendingLog_.clear();
}

// ---------------------------------------------------------------------------
// The reload chain.

void SiteFront::ReloadSettings() {
  notLoading_ = false;
  if (auto step = std::exchange(pendingStep_, nullptr)) step();
  LoadBuiltInTemplates([this] {
    LoadCustomHtml([this] {
      LoadProtectionRules(kProtection, [this] {
        LoadProtectionRules(kProtectionUserDir,
                            [this] { LoadProtectionRules(kProtectionOtherUserDir, [this] { DeriveUserDirProtection(); }); });
      });
    });
  });
}

void SiteFront::ReadSiteFile(const std::string& folder, const std::string& file, uint64_t limit,
                             std::function<void(std::string)> then) {
  ComponentPath path = SitePath();
  path.insert(path.end(), {"0_site", folder, file});
  std::weak_ptr<bool> alive = alive_;
  CancelHandle handle = ReadFileCached(path, 0, limit, [this, alive, then = std::move(then)](std::string data, uint32_t) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    pendingStep_ = nullptr;
    // A missing or unreadable file reads as an empty text.
    then(std::move(data));
  });
  pendingStep_ = [handle] { handle(); };
}

void SiteFront::LoadBuiltInTemplates(Callable next) {
  // The program's own page templates: the files directly in "templates/"
  // (not its subfolders), built anew at every reload.
  PropertyMap templates;
  constexpr std::string_view kPrefix = "templates/";
  for (const std::string& path : GetBuiltInFileList()) {
    if (path.compare(0, kPrefix.size(), kPrefix) != 0 || path.find('/', kPrefix.size()) != std::string::npos) continue;
    std::string text;
    try {
      text = LoadEmbeddedResource(HashName(path));
    } catch (const std::exception&) {
      // A missing or damaged built-in file is an empty template.
    }
    templates.Set(Value(path.substr(kPrefix.size())), Value(std::move(text)));
  }
  std::weak_ptr<bool> alive = alive_;
  pendingStep_ = PostCancellableToMainThread(
      [this, alive, templates = std::move(templates), next = std::move(next)]() mutable {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        pendingStep_ = nullptr;
        Set(Value(kTemplates), Value(std::move(templates)));
        next();
      });
}

void SiteFront::LoadCustomHtml(Callable next) {
  auto snippets = std::make_shared<PropertyMap>(ServiceValue(kCustomHtml).GetMap());
  ComponentPath folder = SitePath();
  folder.insert(folder.end(), {"0_site", "custom"});
  std::weak_ptr<bool> alive = alive_;
  pendingStep_ = EnumDirectory(
      folder, HiddenEntries::Include, kEnumWholeFolder,
      [this, alive, snippets, next = std::move(next)](std::vector<std::string> names, uint32_t, EnumContinuation) mutable {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        pendingStep_ = nullptr;
        std::vector<std::string> kept;
        for (std::string& name : names) {
          if (name.size() >= 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".txt")) {
            kept.push_back(std::move(name));
          }
        }
        ReadCustomSnippets(std::move(kept), snippets, std::move(next));
      });
}

void SiteFront::ReadCustomSnippets(std::vector<std::string> names, std::shared_ptr<PropertyMap> snippets,
                                   Callable next) {
  if (names.empty()) {
    Set(Value(kCustomHtml), Value(std::move(*snippets)));
    ReadSiteFile("custom", "inline.css", kNoReadLimit, [this, next = std::move(next)](std::string css) {
      Set(Value(kCustomCss), Value(ServiceValue(kCustomCss).GetString() + "\n" + css));
      next();
    });
    return;
  }
  std::string name = std::move(names.back());
  names.pop_back();
  const std::string file = name;
  ReadSiteFile("custom", file, kNoReadLimit,
               [this, name = std::move(name), names = std::move(names), snippets,
                next = std::move(next)](std::string text) mutable {
                 snippets->Set(Value(name.substr(0, name.size() - 4)), Value(std::move(text)));
                 ReadCustomSnippets(std::move(names), snippets, std::move(next));
               });
}

void SiteFront::LoadProtectionRules(uint32_t ruleSet, Callable next) {
  const char* file = ruleSet == kProtection          ? "protection.txt"
                     : ruleSet == kProtectionUserDir ? "protection_user_dir.txt"
                                                     : "protection_other_user_dir.txt";
  ReadSiteFile("settings", file, kProtectionReadLimit, [this, ruleSet, next = std::move(next)](std::string text) {
    Set(Value(ruleSet), Value(ParseProtectionRules(JoinProtectionTexts(BuiltInProtectionText(ruleSet), text))));
    next();
  });
}

void SiteFront::DeriveUserDirProtection() {
  const PropertyMap protection = Get(Value(kProtection)).GetMap();
  for (uint32_t set : {kProtectionUserDir, kProtectionOtherUserDir}) {
    Set(Value(set), Value(DeriveUserDirRules(protection, Get(Value(set)).GetMap())));
  }
  LoadSettingsFiles([this] { LoadCertificateFiles([this] { FinishSettingsReload(); }); });
}

Value SiteFront::ServiceValue(uint32_t key) {
  ObjRef<IObj> owner = GetOwner();
  auto* props = CastTo<IProp>(owner.Get());
  return props ? props->Get(Value(key)) : Value();
}

void SiteFront::SetMapOverlay(uint32_t key, const PropertyMap& site) {
  Set(Value(key), Value(OverlayMap(ServiceValue(key).GetMap(), site)));
}

void SiteFront::SetListExtension(uint32_t key, std::string_view text) {
  StringList list = ServiceValue(key).GetStringList();
  for (std::string& line : SplitLines(text, EmptyLines::Keep)) list.push_back(std::move(line));
  Set(Value(key), Value(std::move(list)));
}

void SiteFront::LoadSettingsFiles(Callable next) {
  constexpr uint64_t kWhole = kNoReadLimit;
  ReadSiteFile("settings", "layout.txt", kWhole, [this, next = std::move(next)](std::string text) mutable {
    SetMapOverlay(kLayoutSettings, ParseNameValueLines(text));
    ReadSiteFile("settings", "server.txt", kWhole, [this, next = std::move(next)](std::string text) mutable {
      PropertyMap own = ParseNameValueLines(text);
      // The network side needs the site's own keys apart from the
      // server-wide ones: a server-wide change must reach the site's
      // listeners at once, not at the site's next reload.
      Set(Value(kSiteServerSettings), Value(own));
      SetMapOverlay(kServerSettings, own);
      const PropertyMap& server = GetRef(Value(kServerSettings)).GetMap();
      forwardedFor_ = ParseUInt(server.GetByName("use_x_forwarded_for").GetString()) != 0;
      Set(Value(kNoCache), ParseUInt(server.GetByName("no_cache").GetString()) != 0 ? Value(int32_t{1}) : Value());
      ReadSiteFile("settings", "stats.txt", kWhole, [this, next = std::move(next)](std::string text) mutable {
        SetMapOverlay(kStatsSettings, ParseRecordText(text));
        ApplyStatisticsSettings();
        ReadSiteFile("settings", "protection.txt", kWhole, [this, next = std::move(next)](std::string text) mutable {
          SetMapOverlay(kProtectionSettings, ParseNameValueLines(text));
          ReadSiteFile("settings", "url_whitelist.txt", kWhole,
                       [this, next = std::move(next)](std::string text) mutable {
                         SetListExtension(kUrlWhitelist, text);
                         ReadSiteFile("settings", "content_blacklist.txt", kWhole,
                                      [this, next = std::move(next)](std::string text) mutable {
                                        SetListExtension(kContentBlacklist, text);
                                        LoadRedirectsAndForwards(std::move(next));
                                      });
                       });
        });
      });
    });
  });
}

void SiteFront::LoadRedirectsAndForwards(Callable next) {
  ReadSiteFile("settings", "redirects.txt", kNoReadLimit, [this, next = std::move(next)](std::string text) mutable {
    redirects_.clear();
    if (!text.empty()) {
      RedirectParseResult parsed = ParseRedirectRules(text);
      if (parsed.error) {
        RedirectsParseError error;
        error.line = parsed.error->line;
        error.column = parsed.error->column;
        // The log line's folder starts at the root with an empty component.
        error.folder = {std::string()};
        const ComponentPath sitePath = SitePath();
        error.folder.insert(error.folder.end(), sitePath.begin(), sitePath.end());
        error.folder.insert(error.folder.end(), {"0_site", "settings"});
        LogRedirectsParseError(GetAppObject(), 1, error);
      } else {
        redirects_ = std::move(parsed.rules);
      }
    }
    ReadSiteFile("settings", "forward.txt", kNoReadLimit, [this, next = std::move(next)](std::string text) {
      Set(Value(kProxies), Value(ParseForwardTable(text)));
      next();
    });
  });
}

void SiteFront::LoadCertificateFiles(Callable next) {
  ReadSiteFile("https", "public.pem", kNoReadLimit, [this, next = std::move(next)](std::string pem) mutable {
    ReadSiteFile("https", "private.pem", kNoReadLimit,
                 [this, pem = std::move(pem), next = std::move(next)](std::string key) mutable {
                   ApplyCertificateFiles(std::move(pem), std::move(key));
                   next();
                 });
  });
}

void SiteFront::ApplyCertificateFiles(std::string pem, std::string key) {
  if (pem.empty() || key.empty()) {
    certificate_->context = nullptr;
    Set(Value(kCurrentCertKey), Value());
    Set(Value(kCurrentCertPem), Value());
    return;
  }
  const bool pemChanged = Get(Value(kCurrentCertPem)) != Value(pem);
  const bool keyChanged = Get(Value(kCurrentCertKey)) != Value(key);
  Set(Value(kCurrentCertPem), Value(pem));
  Set(Value(kCurrentCertKey), Value(key));
  // Running connections keep their context when nothing changed.
  if (pemChanged || keyChanged) certificate_->context = MakeCertificateContext(std::move(pem), key);
  WipeString(key);
}

void SiteFront::FinishSettingsReload() {
  if (!ready_) Set(Value(kReadySince), Value(MonotonicMilliseconds()));
  ready_ = true;
  notLoading_ = true;
  if (MonotonicSeconds() - lastKeyRotation_ > kKeyRotationSeconds) RotateKeys();
  const std::string& redirect = GetRef(Value(kServerSettings)).GetMap().GetByName("https_redir").GetString();
  if (!redirect.empty() && !EqualsNoCase(std::string_view(redirect), "auto")) {
    sslRedir_ = ParseUInt(redirect) != 0;
  } else {
    sslRedir_ = Get(Value(kCurrentCertPem)).IsTrue();
  }
  gatherPrefix_ = GetRef(Value(kStatsSettings)).GetMap().GetByName("gather_prefix").GetString();
  if (!gatherPrefix_.empty()) {
    ComponentPath image = SitePath();
    image.insert(image.end(), {"0_site", "stats_gather_images", "default.png"});
    try {
      gatherImage_ = ReadFileSync(image, 0, kNoReadLimit);
    } catch (const std::exception&) {
      // The previous image stays.
    }
    gatherImageType_ = MimeTypes::Lookup("png");
  }
  if (reloadCountdown_ == 0) reloadCountdown_ = 300 + static_cast<uint32_t>(std::rand() % 30);
  StartReloadTick();
}

void SiteFront::StartReloadTick() {
  std::weak_ptr<bool> alive = alive_;
  struct TickState {
    bool cancelled = false;
    Application::TimedTaskCancel timer;
  };
  auto state = std::make_shared<TickState>();
  // Each run arms the next one; the state is shared by the armed task and
  // the cancel handle, never by itself.
  auto arm = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakArm = arm;
  *arm = [this, alive, state, weakArm] {
    state->timer = PostAfterMilliseconds(1000, [this, alive, state, weakArm] {
      auto flag = alive.lock();
      if (!flag || !*flag || state->cancelled) return;
      state->timer = nullptr;
      if (auto again = weakArm.lock()) (*again)();
      OnReloadTick();
    });
  };
  (*arm)();
  pendingStep_ = [state, arm] {
    state->cancelled = true;
    if (auto timer = std::exchange(state->timer, nullptr)) timer();
  };
}

void SiteFront::OnReloadTick() {
  if (reloadCountdown_ > 0) {
    --reloadCountdown_;
    return;
  }
  ReloadSettings();
}

}  // namespace bh
