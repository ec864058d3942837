#include "services/acme/AcmeClient.h"

#include <cassert>
#include <cstdlib>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/Url.h"
#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "crypto/Certificate.h"
#include "files/dirs/EnumDirectory.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/http/IHttpResponse.h"
#include "services/acme/AcmeKeys.h"
#include "services/acme/AcmeRules.h"
#include "web/site/RecordText.h"

namespace bh {

// The steps below capture `this`: they run only as continuations of the
// client's pending step, through guard_ (see AcmeClient::Step).

namespace {

const ClassRegistration kAcmeClientRegistration(service::kAcme, service::kAcme, MakeObject<AcmeClient>);

constexpr uint64_t kStateReadLimit = 1'000'000;

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Folder names that are addresses (with or without a port) name no host.
bool IsAddressFolderName(std::string_view name) {
  if (!ParseAddress(name, 0).empty()) return true;
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view portText = name.substr(colon + 1);
  const uint32_t port = ParseUInt(portText);
  if (port < 1 || port > 65535) return false;
  std::string_view address = name.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string_view::npos) {
    return false;
  }
  return !ParseAddress(address, static_cast<uint16_t>(port)).empty();
}

}  // namespace

AcmeClient::AcmeClient() = default;

AcmeClient::~AcmeClient() = default;

// ---------------------------------------------------------------------------
// The pending step.

void AcmeClient::SetPending(std::function<void()> cancel, Waiting waiting) {
  guard_.SetPending(std::move(cancel));
  waiting_ = waiting;
}

void AcmeClient::After(uint64_t milliseconds, Step step) {
  const uint64_t due = MonotonicNanoseconds() + milliseconds * 1'000'000ull;
  SetPending(GetNetworkApplication().ScheduleAt(due, guard_.Resume(std::move(step))),
             milliseconds ? Waiting::kClock : Waiting::kWork);
  timerDue_ = due;
}

// ---------------------------------------------------------------------------
// Properties, paths and sites.

std::string AcmeClient::Text(uint32_t key) { return GetRef(Value(key)).GetString(); }

ComponentPath AcmeClient::ConfigPath() {
  ObjRef<IObj> owner = GetOwner();
  auto* prop = CastTo<IProp>(owner.Get());
  return prop ? prop->Get(Value(acme::kConfigPath)).GetStringList() : ComponentPath();
}

ComponentPath AcmeClient::SitePath(const std::string& folder, const std::string& file) {
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {Text(acme::kHost), "0_site", folder});
  if (!file.empty()) path.push_back(file);
  return path;
}

IObj* AcmeClient::FindSite(const std::string& host) {
  ObjRef<IObj> sites = GetSitesService();
  auto* list = CastTo<IChildList>(sites.Get());
  return list ? FindChildByValue(list, Value(host), Value(acme::kName)) : nullptr;
}

// ---------------------------------------------------------------------------
// Object life.

PropertyMap AcmeClient::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void AcmeClient::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ContainerObjectBase::Finish(std::move(remaining), stack);
  Set(Value(acme::kCreateTime), Value(static_cast<uint64_t>(UnixTimeNow())));
}

void AcmeClient::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(acme::kRunning), Value());
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    if (auto* setup = CastTo<ISetup>(list->GetChild(static_cast<uint32_t>(i)))) setup->Destroy(PropertyMap());
  }
  list->TakeAll();
  CancelPending();
  ContainerObjectBase::Destroy(std::move(properties));
}

void AcmeClient::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  assert(OnNetworkMainThread());
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(acme::kRunning)) return;
  const bool now = newValue.IsTrue();
  const bool before = oldValue.IsTrue();
  if (now && !before) Start();
  if (!now && before) Stop();
}

void AcmeClient::Start() {
  lastReportedError_.clear();
  cycleCountdown_ = 10;
  forceCheck_ = true;
  CancelPending();
  const Value running = Get(Value(acme::kRunning));
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = 0; i < list->Count(); ++i) {
    if (auto* prop = CastTo<IProp>(list->GetChild(static_cast<uint32_t>(i)))) prop->Set(Value(acme::kRunning), running);
  }
  After(3000, [this] { StartCycle(); });
}

void AcmeClient::Stop() {
  CancelPending();
  auto* list = CastTo<IChildList>(Identity());
  for (int32_t i = 0; i < list->Count(); ++i) {
    if (auto* prop = CastTo<IProp>(list->GetChild(static_cast<uint32_t>(i)))) prop->Set(Value(acme::kRunning), Value());
  }
  ResetExchangeState();
}

Value AcmeClient::Handle(const Value& message, const Value& argument) {
  assert(OnNetworkMainThread());
  if (!message.IsInteger()) return Value(ValueType::Absent);
  const uint64_t id = message.ToUInt64Or(0);
  if (id == acme::kMsgAcmeChallenge) {
    AnswerHttpChallenge(CastTo<IHttpResponse>(argument.AsObj()));
    return Value(int32_t{1});
  }
  if (id == acme::kMsgReload) {
    cycleCountdown_ = 1;
    return Value(int32_t{1});
  }
  return Value(ValueType::Absent);
}

// ---------------------------------------------------------------------------
// The cycle.

void AcmeClient::RunCycleTicker() {
  After(1000, [this] {
    if (cycleCountdown_ > 0) {
      --cycleCountdown_;
      RunCycleTicker();
    } else {
      StartCycle();
    }
  });
}

void AcmeClient::StartCycle() {
  CancelPending();
  serverSettings_.clear();
  hostQueue_.clear();
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {"0_settings", "acme.txt"});
  SetPending(ReadFileCached(path, 0, kNoReadLimit, guard_.Resume([this](std::string text, uint32_t) {
                              serverSettings_ = std::move(text);
                              ListSiteFolders();
                            })),
             Waiting::kWork);
}

void AcmeClient::ListSiteFolders() {
  SetPending(EnumDirectory(
                 ConfigPath(), HiddenEntries::Include, kEnumWholeFolder,
                 EnumEntriesCompletion(guard_.Resume([this](std::vector<DirectoryEntry> entries, uint32_t, EnumContinuation) {
                   std::vector<std::string> folders;
                   for (DirectoryEntry& entry : entries) {
                     if (entry.isDirectory) folders.push_back(std::move(entry.name));
                   }
                   CollectHosts(std::move(folders));
                 }))),
             Waiting::kWork);
}

void AcmeClient::CollectHosts(std::vector<std::string> folders) {
  for (std::string& name : folders) {
    if (name.rfind("0_", 0) == 0) continue;
    if (IsAddressFolderName(name)) continue;
    if (EndsWithNoCase(name, ".onion")) continue;
    if (!FindSite(name)) continue;
    hostQueue_.push_back(std::move(name));
  }
  NextHost();
}

void AcmeClient::NextHost() {
  ResetExchangeState();
  if (hostQueue_.empty()) {
    serverSettings_.clear();
    if (cycleCountdown_ == 0) cycleCountdown_ = 20 + std::rand() % 8;
    RunCycleTicker();
    return;
  }
  // Renewal decisions need a wall clock that runs normally.
  if (ClockStepCount() < 18) {
    After(1000, [this] { NextHost(); });
    return;
  }
  std::string host = std::move(hostQueue_.back());
  hostQueue_.pop_back();
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {host, "0_site", "settings", "acme.txt"});
  SetPending(ReadFileCached(path, 0, kNoReadLimit,
                            guard_.Resume([this, host](std::string text, uint32_t) { ApplySiteSettings(host, text); })),
             Waiting::kWork);
}

void AcmeClient::ApplySiteSettings(const std::string& host, const std::string& siteText) {
  const AcmeSiteSettings settings = ParseAcmeSettings(serverSettings_, siteText);
  if (!settings.serverUrl.empty()) {
    Set(Value(acme::kHost), Value(host));
    Set(Value(acme::kDirUrl), Value(settings.serverUrl));
    Set(Value(acme::kContactEmail), Value(settings.contactEmail));
    if (!IsValidHttpUrl(settings.serverUrl)) {
      // Logged to no file: the host's logs folder is not known yet.
      logPath_.clear();
      StopOnError("invalid ACME server url");
      return;
    }
    After(3000 + static_cast<uint64_t>(std::rand() % 8) * 1000, [this] { PrepareHost(); });
    return;
  }
  if (auto* site = CastTo<IProp>(FindSite(host))) site->Set(Value(acme::kAcmeStatus), Value());
  ComponentPath path = ConfigPath();
  path.insert(path.end(), {host, "0_site", "storage", "acme.txt"});
  SetPending(GetAsyncFileSys().Remove(path, guard_.Resume([this](uint32_t) { NextHost(); })),
             Waiting::kWork);
}

void AcmeClient::PrepareHost() {
  auto* site = CastTo<IProp>(FindSite(Text(acme::kHost)));
  if (!site || !site->Get(Value(acme::kSiteError)).GetString().empty()) {
    NextHost();
    return;
  }
  Set(Value(acme::kOutInternetClient), site->Get(Value(acme::kOutInternetClient)));
  Set(Value(acme::kOutOnionClient), Value("none"));
  Set(Value(acme::kOutProxy), site->Get(Value(acme::kOutProxy)));
  Set(Value(acme::kRouteIpMode), site->Get(Value(acme::kRouteIpMode)));
  Set(Value(acme::kOutAddr4), site->Get(Value(acme::kOutAddr4)));
  Set(Value(acme::kOutAddr6), site->Get(Value(acme::kOutAddr6)));
  Set(Value(acme::kOutIpmode), site->Get(Value(acme::kOutIpmode)));
  logPath_ = SitePath("logs", "");
  SetPending(GetAsyncFileSys().GetFileInfo(
                 logPath_, kInfoKind, guard_.Resume([this](PathInfo info, uint32_t) { ReadHostState(info.isDirectory); })),
             Waiting::kWork);
}

void AcmeClient::ReadHostState(bool logsFolder) {
  if (logsFolder) {
    logPath_.push_back("acme.txt");
  } else {
    logPath_.clear();
  }
  SetPending(ReadFileCached(SitePath("storage", "acme.txt"), 0, kStateReadLimit,
                            guard_.Resume([this](std::string text, uint32_t) { CheckHostState(text); })),
             Waiting::kWork);
}

void AcmeClient::CheckHostState(const std::string& text) {
  const PropertyMap state = ParseNameValueLines(text);
  int64_t sinceIssue = -1;
  if (state.GetByName("last_update_url").GetString() == Text(acme::kDirUrl)) {
    uint32_t failCount = 0;
    if (!forceCheck_) {
      failCount = ParseUInt(state.GetByName("fail_count").GetString());
      const uint64_t now = UnixTimeNow();
      const uint64_t lastIssue = ParseUInt64(state.GetByName("last_issue").GetString());
      const uint64_t lastAttempt = ParseUInt64(state.GetByName("last_attempt").GetString());
      if (lastIssue != 0 && now - lastIssue <= 599) {
        NextHost();
        return;
      }
      if (lastAttempt != 0 && now - lastAttempt < AcmeBackoffSeconds(failCount)) {
        NextHost();
        return;
      }
      sinceIssue = static_cast<int64_t>(now - lastIssue);
    }
    RsaKeyParts key = ParseAcmeKeyText(state.GetByName("acct_rsa_key").GetString());
    const std::string& location = state.GetByName("account_location").GetString();
    if (IsValidHttpUrl(location) && !key.empty()) {
      Set(Value(acme::kAccountLocation), Value(location));
      Set(Value(acme::kKeys), Value(StringList(std::move(key))));
    }
    Set(Value(acme::kFailCount), Value(failCount));
  } else {
    Set(Value(acme::kAccountLocation), Value());
    Set(Value(acme::kKeys), Value());
    Set(Value(acme::kFailCount), Value());
  }
  forceCheck_ = false;
  ReadCurrentCertificate(sinceIssue);
}

void AcmeClient::DecideRenewal(const std::string& certificate, int64_t sinceIssue) {
  const std::string host = Text(acme::kHost);
  const uint64_t now = UnixTimeNow();
  if (now - Get(Value(acme::kCreateTime)).ToUInt64Or(0) <= 84) {
    NextHost();
    return;
  }
  if (certificate.empty()) {
    LogThen("No cert found for " + host + ", starting update", [this] { StartUpdate(); });
    return;
  }
  if (static_cast<uint64_t>(sinceIssue) <= 43199) {
    NextHost();
    return;
  }
  const CertificateInfo info = ParseCertificate(certificate);
  switch (JudgeCertificateDates(info.notBefore, info.notAfter, now)) {
    case RenewalVerdict::kKeep:
      NextHost();
      return;
    case RenewalVerdict::kInvalidRange:
      LogThen("Existing cert for " + host + " has invalid date range, starting update", [this] { StartUpdate(); });
      return;
    case RenewalVerdict::kExpiring:
      LogThen("Existing cert for " + host + " will expire soon, starting update", [this] { StartUpdate(); });
      return;
  }
}

void AcmeClient::StartUpdate() {
  if (lastReportedError_.empty()) {
    if (auto* log = CastTo<IEventLog>(GetAppObject())) {
      const std::string line = "ACME updating host " + Text(acme::kHost) + " from " + Text(acme::kDirUrl);
      log->Log(1, [line] { return line; });
    }
  }
  Set(Value(acme::kUpdatingHost), Get(Value(acme::kHost)));
  chHttpServed_ = 0;
  pollCount_ = 0;
  PropertyMap changes;
  changes.Set(Value("last_attempt"), Value(static_cast<uint64_t>(UnixTimeNow())));
  changes.Set(Value("last_update_url"), Value(Text(acme::kDirUrl)));
  changes.Set(Value("last_error"), Value());
  UpdateStoredState(std::move(changes), [this] { DownloadDirectory(); });
}

void AcmeClient::UpdateStoredState(PropertyMap changes, Step then) {
  auto* site = CastTo<IProp>(FindSite(Text(acme::kHost)));
  if (!site) {
    Soon(std::move(then));
    return;
  }
  PropertyMap status = site->Get(Value(acme::kAcmeStatus)).GetMap();
  for (const auto& [key, value] : changes) status.Set(key, value);
  site->Set(Value(acme::kAcmeStatus), Value(std::move(status)));

  const uint32_t known = static_cast<uint32_t>(ConfigPath().size() + 1);
  auto pending = std::make_shared<StateChanges>(StateChanges{std::move(changes), std::move(then)});
  // The results of the folder creation and of the write do not stop the
  // chain: the state is kept as well as it can be.
  SetPending(GetAsyncFileSys().CreateDir(SitePath("storage", ""), known,
                                         guard_.Resume([this, pending](uint32_t, uint32_t) { MergeStoredState(pending); })),
             Waiting::kWork);
}

void AcmeClient::MergeStoredState(std::shared_ptr<StateChanges> pending) {
  const ComponentPath path = SitePath("storage", "acme.txt");
  SetPending(ReadFileCached(path, 0, kStateReadLimit, guard_.Resume([this, pending, path](std::string text, uint32_t) {
                              PropertyMap merged = ParseNameValueLines(text);
                              for (const auto& [key, value] : pending->changes) merged.Set(key, value);
                              // The file holds the account's private key: only
                              // its owner may read it.
                              SetPending(WritePrivateFileCached(path, FormatAcmeState(merged),
                                                                guard_.Resume([pending](uint32_t) { pending->then(); })),
                                         Waiting::kWork);
                            })),
             Waiting::kWork);
}

void AcmeClient::StopOnError(const std::string& message) {
  CancelPending();
  LogThen("stopped on error: " + message, [this, message] { FinishStop(message); });
}

void AcmeClient::EnsureAccountKey() {
  if (!Get(Value(acme::kKeys)).GetStringList().empty()) return;
  Set(Value(acme::kKeys), Value(StringList(RsaGenerateKey())));
}

}  // namespace bh
