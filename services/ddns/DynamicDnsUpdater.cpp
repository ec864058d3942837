#include "services/ddns/DynamicDnsUpdater.h"

#include <algorithm>
#include <cassert>

#include "base/text/NumberText.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/dirs/EnumDirectory.h"
#include "files/path/ComponentPath.h"
#include "files/whole/WholeFileRead.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClient.h"
#include "services/ddns/DdnsReplies.h"
#include "net/NetIds.h"

namespace bh {

namespace {

const ClassRegistration kDdnsUpdaterRegistration(service::kDdns, service::kDdns, MakeObject<DynamicDnsUpdater>);
const ClassRegistration kDdnsUpdateUrlRegistration(service::kDdns, ddns::kTypeUpdateUrl,
                                                   MakeObject<DynamicDnsUpdateUrl>);

constexpr uint32_t kDdnsRunning = HashName("running");
constexpr uint32_t kDdnsName = HashName("name");
constexpr uint32_t kDdnsHost = HashName("host");
constexpr uint32_t kDdnsIpProto = HashName("ipproto");
constexpr uint32_t kDdnsError = HashName("error");
constexpr uint32_t kDdnsMaxTtl = HashName("max_ttl");
constexpr uint32_t kDdnsPurge = HashName("purge");
constexpr uint32_t kDdnsIpMode = HashName("ipmode");
using ids::kConfigPath;
constexpr uint32_t kDdnsUpdatingHost = HashName("updating_host");
constexpr uint32_t kDdnsCheck4 = HashName("check4");
constexpr uint32_t kDdnsCheck6 = HashName("check6");
constexpr uint32_t kDdnsStatus4 = HashName("ddns_status4");
constexpr uint32_t kDdnsStatus6 = HashName("ddns_status6");
constexpr uint32_t kMsgRefresh = HashName("refresh");
constexpr uint32_t kMsgStartIfNew = HashName("start_if_new");
constexpr uint32_t kMsgUpdate = HashName("update");
constexpr uint32_t kMsgCancel = HashName("cancel");
constexpr uint32_t kMsgClear = HashName("clear");
constexpr uint32_t kFamily4 = HashName("4");
constexpr uint32_t kFamily6 = HashName("6");
static_assert(kDdnsStatus4 == 0xf6e5c425u && kDdnsStatus6 == 0xf6e5c427u && kMsgRefresh == 0x3e3db654u);
static_assert(kConfigPath == HashName("config_path"));
static_assert(service::kDdns == HashName("ddns"));

constexpr uint64_t kMaxSettingsFile = 1'000'000;
constexpr size_t kMaxCheckReply = 16384;
constexpr size_t kMaxUpdateReply = 65536;
constexpr uint32_t kSettingsReloadSeconds = 180;
constexpr uint32_t kDefaultRefreshSeconds = 1800;
constexpr uint32_t kMinRefreshSeconds = 180;
constexpr uint32_t kMaxRefreshSeconds = 86400;
// The wall clock must have advanced steadily this often before the updater
// decides anything from it, and before an update request goes out.
constexpr uint32_t kDdnsSteadySteps = 12;

std::function<void()> DdnsAfter(int64_t delayMs, std::function<void()> task) {
  return GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + static_cast<uint64_t>(delayMs) * 1'000'000ull,
                                            std::move(task));
}

uint32_t DdnsNow() { return static_cast<uint32_t>(UnixTimeNow()); }

const char* DdnsFamilyWord(DdnsFamily family) { return family == DdnsFamily::V4 ? "IPv4" : "IPv6"; }

int64_t IpModeOf(IObj* object) {
  auto* props = CastTo<IProp>(object);
  if (!props) return 0;
  const Value mode = props->Get(Value(kDdnsIpMode));
  return mode.IsInteger() ? mode.ToInt64Or(0) : 0;
}

IObj* FindSiteByName(const std::string& name) {
  ObjRef<IObj> sites = GetSitesService();
  auto* list = CastTo<IChildList>(sites.Get());
  return list ? FindChildByValue(list, Value(name), Value(kDdnsName)) : nullptr;
}

}  // namespace

DynamicDnsUpdater::Fetch DynamicDnsUpdater::HttpFetch() {
  return [](const std::string& url, DdnsFamily family, size_t limit, std::function<void(Reply)> done) {
    auto reply = std::make_shared<Reply>();
    HttpRequestRoute route;
    route.targetFamily = family == DdnsFamily::V4 ? kFamily4 : kFamily6;
    route.connectTimeout = 20;
    HttpRequestSpec spec;
    spec.url = url;
    spec.headers.Set(Value(std::string("User-Agent")), Value(std::string("Brindlehost/1.25")));
    spec.timeoutSeconds = 30;
    HttpRequestCallables callables =
        HttpRequestCallables::Quiet([reply, done = std::move(done)](PropertyMap, std::string body, NetErrorCode code) {
          reply->body = std::move(body);
          reply->code = code;
          done(std::move(*reply));
        });
    callables.exchange.responseHead = [reply](ResponseHead head) {
      reply->status = head.status;
      reply->ddnsTtl = head.headers.GetByName("ddns-ttl").CopyString();
    };
    // Replies are short texts; what a service sends past the limit is
    // dropped and marks the reply.
    auto received = std::make_shared<size_t>(0);
    callables.exchange.bodyData = [received, reply, limit](std::string bytes, uint64_t) {
      size_t room = limit > *received ? limit - *received : 0;
      if (bytes.size() > room) {
        bytes.resize(room);
        reply->overflow = true;
      }
      *received += bytes.size();
      return bytes;
    };
    return StartHttpRequest(std::move(route), std::move(spec), std::move(callables));
  };
}

// ---------------------------------------------------------------------------
// The updater.

DynamicDnsUpdater::DynamicDnsUpdater() : fetch_(HttpFetch()) {}

// guard_ goes first and cancels the step in flight.
DynamicDnsUpdater::~DynamicDnsUpdater() = default;

void* DynamicDnsUpdater::Cast(InterfaceId id) {
  if (id == ddns::kUpdaterClassId) return this;
  return ObjectImpl::Cast(id);
}

PropertyMap DynamicDnsUpdater::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void DynamicDnsUpdater::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kDdnsRunning), Value());
  CancelPending();
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    if (auto* setup = CastTo<ISetup>(list->GetChild(static_cast<uint32_t>(i)))) setup->Destroy(PropertyMap());
  }
  list->TakeAll();
  ContainerObjectBase::Destroy(std::move(properties));
}

Value DynamicDnsUpdater::Get(const Value& key) {
  if (key == Value(kDdnsCheck4)) return CheckMap(DdnsFamily::V4);
  if (key == Value(kDdnsCheck6)) return CheckMap(DdnsFamily::V6);
  return ContainerObjectBase::Get(key);
}

Value DynamicDnsUpdater::CheckMap(DdnsFamily family) const {
  const FamilyState& state = Family(family);
  if (state.checkUrl.empty()) return Value();
  PropertyMap map;
  map.SetByName("last_result", Value(state.address.empty() ? std::string() : AddressToString(state.address)));
  map.SetByName("url", Value(state.checkUrl));
  map.SetByName("updating", Value(int32_t{state.checking ? 1 : 0}));
  // A check that waits or runs shows as running, not as failed.
  map.SetByName("last_error", Value(state.checking ? std::string() : state.checkError));
  map.SetByName("last_error_time", Value(static_cast<uint64_t>(state.checking ? 0 : state.checkedAt)));
  map.SetByName("last_ok_time", Value(static_cast<uint64_t>(state.checkedAt)));
  return Value(std::move(map));
}

Value DynamicDnsUpdater::Handle(const Value& message, const Value& argument) {
  assert(OnNetworkMainThread());
  if (message == Value(kMsgRefresh)) {
    settingsTime_ = 0;
    return Value(int32_t{0});
  }
  if (message == Value(ddns::kMsgDdnsTakesPart)) {
    const std::string& name = argument.GetString();
    return Value(int32_t{std::find(siteList_.begin(), siteList_.end(), name) != siteList_.end() ? 1 : 0});
  }
  return ContainerObjectBase::Handle(message, argument);
}

void DynamicDnsUpdater::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  assert(OnNetworkMainThread());
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kDdnsRunning)) return;
  const bool now = newValue.IsTrue();
  const bool before = oldValue.IsTrue();
  if (now && !before) Start();
  if (!now && before) Stop();
}

void DynamicDnsUpdater::Start() {
  CancelPending();
  SendToChildren(kMsgClear, Value(int32_t{0}), std::nullopt);
  Arm(2400);
}

void DynamicDnsUpdater::Stop() {
  SendToChildren(kMsgCancel, Value(int32_t{0}), std::nullopt);
  CancelPending();
  v4_ = FamilyState{};
  v6_ = FamilyState{};
  siteList_.clear();
  settingsTime_ = 0;
}

void DynamicDnsUpdater::CancelPending() {
  guard_.CancelPending();
  checkInFlight_ = false;
  reading_ = false;
}

void DynamicDnsUpdater::Arm(int64_t delayMs) {
  CancelPending();
  guard_.SetPending(DdnsAfter(delayMs, guard_.Resume([this] { Step(); })));
}

void DynamicDnsUpdater::SendToChildren(uint32_t message, const Value& argument, std::optional<DdnsFamily> family) {
  // A copy: a child's reaction may not change the list, but the loop must
  // not depend on that.
  ObjectList children = CastTo<IChildList>(Identity())->Data();
  for (const auto& child : children) {
    if (family) {
      auto* props = CastTo<IProp>(child.Get());
      if (!props || props->Get(Value(kDdnsIpProto)) != Value(*family == DdnsFamily::V4 ? kFamily4 : kFamily6)) {
        continue;
      }
    }
    if (auto* msg = CastTo<IMsg>(child.Get())) msg->Handle(Value(message), argument);
  }
}

std::vector<IObj*> DynamicDnsUpdater::UpdateUrls() {
  std::vector<IObj*> out;
  for (const auto& child : CastTo<IChildList>(Identity())->Data()) out.push_back(child.Get());
  return out;
}

void DynamicDnsUpdater::Log(std::function<std::string()> text) const {
  if (auto* log = CastTo<IEventLog>(GetAppObject())) log->Log(1, std::move(text));
}

void DynamicDnsUpdater::NoteRequest(const std::string& host, bool running) {
  if (running) {
    requestHosts_.push_back(host);
  } else if (auto it = std::find(requestHosts_.begin(), requestHosts_.end(), host); it != requestHosts_.end()) {
    requestHosts_.erase(it);
  }
  // The site whose record is being updated shows it in its status.
  std::string shown;
  for (const std::string& candidate : requestHosts_) {
    if (!candidate.empty()) shown = candidate;
  }
  Set(Value(kDdnsUpdatingHost), shown.empty() ? Value() : Value(shown));
}

void DynamicDnsUpdater::Step() {
  CancelPending();
  v4_.checking = false;
  v6_.checking = false;
  // Until the wall clock has been seen advancing steadily (after start, a
  // resume from sleep or a time correction) its differences mean nothing.
  if (ClockStepCount() < kDdnsSteadySteps) {
    Arm(1000);
    return;
  }
  const uint32_t now = DdnsNow();
  if (settingsTime_ == 0 || now - settingsTime_ > kSettingsReloadSeconds) {
    settingsTime_ = now;
    Reload();
    return;
  }
  for (DdnsFamily family : {DdnsFamily::V4, DdnsFamily::V6}) {
    FamilyState& state = Family(family);
    if (state.checkUrl.empty()) continue;
    if (state.updateTime != 0 && now - state.updateTime < updateMinInterval_) continue;
    if (state.checkTime != 0 && now - state.checkTime <= ipCheckInterval_) continue;
    state.checkTime = now;
    state.checking = true;
    state.checkedAt = UnixTimeNow();
    guard_.SetPending(DdnsAfter(3000, guard_.Resume([this, family] { SendAddressCheck(family); })));
    return;
  }
  const bool old4 = v4_.changed;
  const bool old6 = v6_.changed;
  auto overdue = [&](const FamilyState& state) {
    return state.updateTime == 0 || now - state.updateTime > updateMaxInterval_;
  };
  if (overdue(v4_)) {
    v4_.changed = true;
    if (overdue(v6_)) v6_.changed = true;
    Pass(DdnsFamily::V4, old4);
    if (v6_.changed) Pass(DdnsFamily::V6, old6);
  } else if (overdue(v6_)) {
    v6_.changed = true;
    if (old4) Pass(DdnsFamily::V4, old4);
    Pass(DdnsFamily::V6, old6);
  } else {
    if (old4) Pass(DdnsFamily::V4, old4);
    if (v6_.changed) Pass(DdnsFamily::V6, old6);
  }
  SendToChildren(kMsgStartIfNew, Value(int32_t{0}), std::nullopt);
  Arm(1000);
}

void DynamicDnsUpdater::Pass(DdnsFamily family, bool forced) {
  SendToChildren(kMsgUpdate, Value(int32_t{forced ? 1 : 0}), family);
  FamilyState& state = Family(family);
  state.changed = false;
  state.updateTime = DdnsNow();
}

ComponentPath DynamicDnsUpdater::ConfigPath() {
  auto* owner = CastTo<IProp>(GetOwner().Get());
  return owner ? owner->Get(Value(kConfigPath)).GetStringList() : ComponentPath();
}

// The reload is a chain on the main thread: the server-wide file, the
// listing of the configuration folder, then each site's file from the last
// listed folder to the first; guard_'s pending step is the one in flight.
void DynamicDnsUpdater::Reload() {
  auto* list = CastTo<IChildList>(Identity());
  for (const auto& child : list->Data()) {
    if (auto* props = CastTo<IProp>(child.Get())) props->Set(Value(kDdnsPurge), Value(int32_t{1}));
  }
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {"0_settings", "ddns.txt"});
  reading_ = true;
  guard_.SetPending(ReadFileCached(path, 0, kMaxSettingsFile,
                                   guard_.Resume([this](std::string text, uint32_t) { ParseServerSettings(text); })));
}

void DynamicDnsUpdater::ParseServerSettings(const std::string& text) {
  // Every reload starts from the defaults.
  reloadSettings_ = DdnsSettings{};
  ParseDdnsFile(reloadSettings_, text, "", IpModeOf(GetPortsService().Get()));
  guard_.SetPending(EnumDirectory(
      ConfigPath(), HiddenEntries::Include, kEnumWholeFolder,
      EnumEntriesCompletion(guard_.Resume([this](std::vector<DirectoryEntry> entries, uint32_t, EnumContinuation) {
        std::vector<std::string> folders;
        for (DirectoryEntry& entry : entries) {
          if (entry.isDirectory && entry.name.rfind("0_", 0) != 0) folders.push_back(std::move(entry.name));
        }
        ReadNextSiteSettings(std::move(folders));
      }))));
}

void DynamicDnsUpdater::ReadNextSiteSettings(std::vector<std::string> folders) {
  if (folders.empty()) return ApplySettings();
  std::string name = std::move(folders.back());
  folders.pop_back();
  IObj* site = FindSiteByName(name);
  if (!CastTo<IProp>(site)) {
    // Not a loaded site: its folder is skipped.
    guard_.SetPending(DdnsAfter(0, guard_.Resume([this, folders = std::move(folders)]() mutable {
      ReadNextSiteSettings(std::move(folders));
    })));
    return;
  }
  const int64_t ipMode = IpModeOf(site);
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {name, "0_site", "settings", "ddns.txt"});
  guard_.SetPending(ReadFileCached(
      path, 0, kMaxSettingsFile,
      guard_.Resume([this, name, ipMode, folders = std::move(folders)](std::string text, uint32_t) mutable {
        ParseDdnsFile(reloadSettings_, text, name, ipMode);
        ReadNextSiteSettings(std::move(folders));
      })));
}

void DynamicDnsUpdater::ApplySettings() {
  reading_ = false;
  const DdnsSettings settings = std::exchange(reloadSettings_, DdnsSettings{});
  updateMinInterval_ = settings.updateMinInterval;
  updateMaxInterval_ = settings.updateMaxInterval;
  ipCheckInterval_ = settings.ipCheckInterval;
  v4_.checkUrl = settings.checkUrl4;
  v6_.checkUrl = settings.checkUrl6;
  // The sites that take part: those whose own file names an update URL.
  siteList_.clear();
  for (const DdnsUpdateUrl& url : settings.updateUrls) {
    if (!url.host.empty() && std::find(siteList_.begin(), siteList_.end(), url.host) == siteList_.end()) {
      siteList_.push_back(url.host);
    }
    AddUpdateUrl(url.host, url.url, url.family);
  }
  SweepPurged();
  Arm(1000);
}

void DynamicDnsUpdater::AddUpdateUrl(const std::string& host, const std::string& url, DdnsFamily family) {
  const Value familyId(family == DdnsFamily::V4 ? kFamily4 : kFamily6);
  IObj* found = nullptr;
  for (const auto& child : CastTo<IChildList>(Identity())->Data()) {
    auto* props = CastTo<IProp>(child.Get());
    if (props && props->Get(Value(kDdnsName)) == Value(url) && props->Get(Value(kDdnsIpProto)) == familyId) {
      found = child.Get();
      break;
    }
  }
  InterfacePtr<IObj> made;
  if (found) {
    CastTo<IProp>(found)->Set(Value(kDdnsPurge), Value());
  } else {
    PropertyMap properties;
    properties.Set(Value(kTypeKey), Value(ddns::kTypeUpdateUrl));
    properties.Set(Value(kDdnsName), Value(url));
    properties.Set(Value(kDdnsIpProto), familyId);
    ConstructionStack stack;
    stack.push_back(InterfacePtr<IObj>(Identity()));
    made = CreateObject(*ServiceRegistry::GetFactory(service::kDdns), std::move(properties), stack);
    found = made.Get();
  }
  if (auto* props = CastTo<IProp>(found)) props->Set(Value(kDdnsHost), Value(host));
}

void DynamicDnsUpdater::SweepPurged() {
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = 0; i < list->Count();) {
    auto* props = CastTo<IProp>(list->GetChild(static_cast<uint32_t>(i)));
    if (!props || !props->Get(Value(kDdnsPurge)).IsTrue()) {
      ++i;
      continue;
    }
    ObjectList removed = list->RemoveRange(static_cast<uint32_t>(i), 1);
    for (const auto& child : removed) {
      if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
    }
  }
}

bool DynamicDnsUpdater::RequestInFlight() const {
  if (checkInFlight_ || reading_) return true;
  auto* self = const_cast<DynamicDnsUpdater*>(this);
  for (const auto& child : CastTo<IChildList>(self->Identity())->Data()) {
    auto* url = static_cast<DynamicDnsUpdateUrl*>(CastTo<IProp>(child.Get()));
    if (url && url->Requesting()) return true;
  }
  return false;
}

void DynamicDnsUpdater::SendAddressCheck(DdnsFamily family) {
  checkInFlight_ = true;
  guard_.SetPending(fetch_(Family(family).checkUrl, family, kMaxCheckReply,
                           guard_.Resume([this, family](Reply reply) { HandleAddressCheckReply(family, std::move(reply)); })));
}

void DynamicDnsUpdater::HandleAddressCheckReply(DdnsFamily family, Reply reply) {
  checkInFlight_ = false;
  Arm(1000);
  FamilyState& state = Family(family);
  state.checkTime = DdnsNow();
  state.checkedAt = UnixTimeNow();
  state.checking = false;
  std::string error;
  if (reply.code != 0) {
    error = NetErrorText(reply.code);
  } else if (reply.status < 200 || reply.status > 299) {
    error = "bad HTTP reply code " + std::to_string(reply.status);
  } else if (reply.overflow) {
    error = "response overflow";
  }
  if (!error.empty() && error != state.checkError) {
    const std::string url = state.checkUrl;
    Log([family, error, url] { return std::string("error checking ") + DdnsFamilyWord(family) + ": " + error + " at " + url; });
  }
  state.checkError = error;
  PackedAddress address = ParseCheckReply(reply.body, family);
  if (address.empty() || address == state.address) return;
  const std::string text = AddressToString(address);
  const std::string url = state.checkUrl;
  Log([family, text, url] { return std::string(DdnsFamilyWord(family)) + " address check OK: " + text + " from " + url; });
  // The first address learned after start is no change.
  if (!state.address.empty()) state.changed = true;
  state.address = std::move(address);
}

// ---------------------------------------------------------------------------
// One update URL.

DynamicDnsUpdateUrl::DynamicDnsUpdateUrl() = default;

// guard_ goes first and cancels the send or countdown in flight.
DynamicDnsUpdateUrl::~DynamicDnsUpdateUrl() = default;

PropertyMap DynamicDnsUpdateUrl::Setup(PropertyMap properties, const ConstructionStack& stack) {
  if (!stack.empty() && stack.back()) {
    updater_ = static_cast<DynamicDnsUpdater*>(stack.back()->Cast(ddns::kUpdaterClassId));
  }
  return SetupFromProperties(properties, stack);
}

void DynamicDnsUpdateUrl::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  CallHandle();
  updater_ = nullptr;
  ContainerObjectBase::Destroy(std::move(properties));
}

DdnsFamily DynamicDnsUpdateUrl::FamilyOf() {
  return Get(Value(kDdnsIpProto)) == Value(kFamily6) ? DdnsFamily::V6 : DdnsFamily::V4;
}

std::string DynamicDnsUpdateUrl::Url() { return GetRef(Value(kDdnsName)).GetString(); }

Value DynamicDnsUpdateUrl::Handle(const Value& message, const Value& argument) {
  if (message == Value(kMsgStartIfNew)) {
    if (std::exchange(neverStarted_, false)) Kick();
  } else if (message == Value(kMsgUpdate)) {
    if (argument.IsTrue()) forced_ = true;
    // An update is a start: the start_if_new of the same step must not kick
    // again, or a refused first request would be repeated a second later.
    neverStarted_ = false;
    Kick();
  } else if (message == Value(kMsgCancel) || message == Value(kMsgClear)) {
    CallHandle();
    countdown_ = 0;
    errorCount_ = 0;
    if (message == Value(kMsgClear)) Set(Value(kDdnsError), Value());
  } else {
    return ContainerObjectBase::Handle(message, argument);
  }
  return Value(int32_t{0});
}

void DynamicDnsUpdateUrl::CallHandle() {
  guard_.CancelPending();
  EndRequest();
}

void DynamicDnsUpdateUrl::EndRequest() {
  if (!std::exchange(requesting_, false)) return;
  if (updater_) updater_->NoteRequest(requestHost_, false);
}

void DynamicDnsUpdateUrl::Kick() {
  // Something pending (a send, a request or a countdown): go again within
  // a second or two of it.
  if (guard_.HasPending()) {
    countdown_ = 1;
  } else {
    ScheduleUpdate();
  }
}

void DynamicDnsUpdateUrl::ScheduleUpdate() {
  CallHandle();
  status_ = 0;
  countdown_ = 0;
  Set(Value(kDdnsMaxTtl), Value());
  guard_.SetPending(DdnsAfter(3000, guard_.Resume([this] { SendUpdate(); })));
}

void DynamicDnsUpdateUrl::SendUpdate() {
  if (!updater_) return;
  // Just after a clock step the request would be judged by times that
  // mean nothing: wait for a steady clock.
  if (ClockStepCount() < kDdnsSteadySteps) {
    ScheduleUpdate();
    return;
  }
  requesting_ = true;
  requestHost_ = GetRef(Value(kDdnsHost)).GetString();
  updater_->NoteRequest(requestHost_, true);
  guard_.SetPending(updater_->GetFetch()(
      Url(), FamilyOf(), kMaxUpdateReply,
      guard_.Resume([this](DynamicDnsUpdater::Reply reply) { ClassifyReply(std::move(reply)); })));
}

void DynamicDnsUpdateUrl::ClassifyReply(DynamicDnsUpdater::Reply reply) {
  EndRequest();
  status_ = static_cast<int32_t>(reply.status);
  if (const uint32_t ttl = ParseUInt(reply.ddnsTtl)) {
    Set(Value(kDdnsMaxTtl), Value(int32_t(std::clamp(ttl, kMinRefreshSeconds, kMaxRefreshSeconds))));
  }
  if (reply.code != 0) return RecordUpdateResult(NetErrorText(reply.code), false);
  if (reply.overflow) return RecordUpdateResult("response overflow", false);
  const DdnsUpdateOutcome outcome = ClassifyUpdateReply(reply.status, reply.body);
  RecordUpdateResult(outcome.error, outcome.hard);
}

void DynamicDnsUpdateUrl::RecordUpdateResult(const std::string& error, bool hard) {
  CallHandle();
  if (!updater_) return;
  const DdnsFamily family = FamilyOf();
  const std::string shown = LogSafeUrl(Url());
  const Value previous = Get(Value(kDdnsError));
  const uint64_t now = UnixTimeNow();
  PropertyMap status;
  status.SetByName("url", Value(Url()));
  if (!error.empty()) {
    lastChangeOkTime_ = 0;
    ++errorCount_;
    Set(Value(kDdnsError), Value(error));
    if (previous.Type() != ValueType::String || previous.GetString() != error || forced_) {
      updater_->Log([family, error, shown] {
        return std::string("DDNS ") + DdnsFamilyWord(family) + " update error: " + error + " at " + shown;
      });
    }
    status.SetByName("last_error", Value(error));
    status.SetByName("last_error_time", Value(now));
  } else {
    errorCount_ = 0;
    Set(Value(kDdnsError), Value(std::string()));
    if (previous != Value(std::string()) || forced_) {
      updater_->Log([family, shown] { return std::string("DDNS ") + DdnsFamilyWord(family) + " update OK at " + shown; });
    }
  }
  const std::string host = GetRef(Value(kDdnsHost)).GetString();
  auto* site = host.empty() ? nullptr : CastTo<IProp>(FindSiteByName(host));
  if (site) {
    if (error.empty()) {
      if (lastChangeOkTime_ == 0 || forced_) lastChangeOkTime_ = now;
      if (lastOkTime_ == 0 || forced_) lastOkTime_ = now;
      status.SetByName("last_change_ok_time", Value(lastChangeOkTime_));
      status.SetByName("last_ok_time", Value(lastOkTime_));
    }
    site->Set(Value(family == DdnsFamily::V4 ? kDdnsStatus4 : kDdnsStatus6), Value(std::move(status)));
  }
  forced_ = false;
  if (!error.empty()) {
    if (hard && errorCount_ <= 6) {
      errorCount_ = 7;
      if (countdown_ == 0) countdown_ = 300;
    } else if (countdown_ == 0) {
      countdown_ = DdnsRetryWait(errorCount_);
    }
    StartTick(false);
  } else {
    const Value ttl = Get(Value(kDdnsMaxTtl));
    const int64_t period = ttl.IsEmpty() ? kDefaultRefreshSeconds : ttl.IsInteger() ? ttl.ToInt64Or(0) : 0;
    countdown_ = static_cast<uint32_t>(std::clamp<int64_t>(period, kMinRefreshSeconds, kMaxRefreshSeconds));
    StartTick(true);
  }
}

void DynamicDnsUpdateUrl::StartTick(bool wallClock) {
  tickWall_ = UnixTimeNow();
  guard_.SetPending(DdnsAfter(1000, guard_.Resume([this, wallClock] { Tick(wallClock); })));
}

// One second of a countdown. A retry counts ticks; a refresh counts the
// seconds the wall clock advanced, so its period holds across sleep, and a
// clock set back only moves the reference.
void DynamicDnsUpdateUrl::Tick(bool wallClock) {
  if (countdown_ == 0) {
    ScheduleUpdate();
    return;
  }
  if (!wallClock) {
    --countdown_;
  } else {
    const uint64_t now = UnixTimeNow();
    if (now >= tickWall_) countdown_ -= static_cast<uint32_t>(std::min<uint64_t>(now - tickWall_, countdown_));
    tickWall_ = now;
  }
  guard_.SetPending(DdnsAfter(1000, guard_.Resume([this, wallClock] { Tick(wallClock); })));
}

}  // namespace bh
