#include "services/dns/DnsServer.h"

#include <cassert>
#include <cstdlib>
#include <set>

#include "core/app/Application.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/time/Clock.h"
#include "files/dirs/EnumDirectory.h"
#include "files/path/ComponentPath.h"
#include "files/whole/WholeFileRead.h"
#include "net/NetworkLoop.h"
#include "services/dns/DnsListeners.h"
#include "services/dns/DnsZoneConfig.h"
#include "services/portmap/PortMapper.h"

namespace bh {

namespace {

constexpr uint64_t kDnsMaxZoneFile = 4'000'000;

bool HasPrefixNoCase(const std::string& spec, std::string_view lowerPrefix) {
  return spec.size() >= lowerPrefix.size() && FoldDnsName(spec.substr(0, lowerPrefix.size())) == lowerPrefix;
}

// The listener key of a spec: the protocol and the packed address, or empty
// when the spec opens nothing.
std::string ListenerKey(const std::string& spec, uint16_t port) {
  bool udp = HasPrefixNoCase(spec, "udp:");
  if (!udp && !HasPrefixNoCase(spec, "tcp:")) return {};
  PackedAddress address = ParseAddress(std::string_view(spec).substr(4), port);
  if (address.empty()) return {};
  return (udp ? "udp:" : "tcp:") + address;
}

}  // namespace

DnsServer::DnsServer()
    : zone_(std::make_shared<const DnsZone>()),
      stats_({{BH_ID("a"), &queryMeters_[size_t(DnsMeter::A)]},
              {BH_ID("aaaa"), &queryMeters_[size_t(DnsMeter::Aaaa)]},
              {BH_ID("ns"), &queryMeters_[size_t(DnsMeter::Ns)]},
              {BH_ID("soa"), &queryMeters_[size_t(DnsMeter::Soa)]},
              {BH_ID("other"), &queryMeters_[size_t(DnsMeter::Other)]}}),
      clock_([] { return UnixTimeNow(); }) {}

DnsServer::~DnsServer() {
  stats_.Stop();
  reload_.CancelPending();
  while (!listeners_.empty()) {
    InterfacePtr<IObj> listener = std::move(listeners_.begin()->second);
    listeners_.erase(listeners_.begin());
    DestroyListener(listener);
  }
}

uint32_t DnsServer::ClockSteps() const { return ClockStepCount(); }

std::function<void()> DnsServer::MapPort(const PackedAddress& address, uint32_t protocol) const {
  return portMapper_ ? portMapper_(address, protocol) : PortMapperStart(address, protocol);
}

void DnsServer::DestroyListener(const InterfacePtr<IObj>& listener) {
  if (auto* setup = CastTo<ISetup>(listener.Get())) setup->Destroy(PropertyMap());
  auto* children = CastTo<IChildList>(owner_);
  if (!children) return;
  for (int32_t i = children->Count() - 1; i >= 0; --i) {
    if (children->GetChild(static_cast<uint32_t>(i)) == listener.Get()) children->RemoveRange(static_cast<uint32_t>(i), 1);
  }
}

void DnsServer::StartLoading(DnsZoneSource source) {
  assert(OnNetworkMainThread());
  source_ = std::move(source);
  if (!stats_.IsStarted()) StartStatistics();
  LoadNow();
}

void DnsServer::LoadNow() {
  reload_.CancelPending();
  if (!source_ || !running_) return;
  if (source_->hold && source_->hold()) {
    reload_.SetPending(GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + 500'000'000ull,
                                                          reload_.Resume([this] { LoadNow(); })));
    return;
  }
  // The global file, the folder listing, then each site's file from the
  // last listed folder to the first; one step pending at a time.
  loadTexts_.clear();
  ComponentPath path = SplitPath(source_->configDir);
  path.insert(path.end(), {"0_settings", "dns.txt"});
  reload_.SetPending(ReadFileCached(path, 0, kDnsMaxZoneFile, reload_.Resume([this](std::string text, uint32_t) {
    // An empty or missing global file leaves no entry.
    if (!text.empty()) loadTexts_[""] = std::move(text);
    ListSiteFolders();
  })));
}

void DnsServer::ListSiteFolders() {
  reload_.SetPending(EnumDirectory(
      SplitPath(source_->configDir), HiddenEntries::Include, kEnumWholeFolder,
      EnumEntriesCompletion(reload_.Resume([this](std::vector<DirectoryEntry> entries, uint32_t, EnumContinuation) {
        std::vector<std::string> folders;
        for (DirectoryEntry& entry : entries) {
          const std::string& name = entry.name;
          if (entry.isDirectory && !(name.size() >= 2 && name[0] == '0' && name[1] == '_')) {
            folders.push_back(std::move(entry.name));
          }
        }
        LoadNextSite(std::move(folders));
      }))));
}

void DnsServer::LoadNextSite(std::vector<std::string> folders) {
  if (folders.empty()) return Build();
  std::string name = std::move(folders.back());
  folders.pop_back();
  ComponentPath path = SplitPath(source_->configDir);
  path.insert(path.end(), {name, "0_site", "settings", "dns.txt"});
  reload_.SetPending(ReadFileCached(
      path, 0, kDnsMaxZoneFile,
      reload_.Resume([this, name, folders = std::move(folders)](std::string text, uint32_t) mutable {
        // Also when empty: the site builds nothing.
        loadTexts_[name] = std::move(text);
        LoadNextSite(std::move(folders));
      })));
}

void DnsServer::Build() {
  DnsZoneInputs inputs;
  inputs.texts = std::move(loadTexts_);
  loadTexts_.clear();
  inputs.hostAddresses = source_->hostAddresses ? source_->hostAddresses() : std::set<std::string>{};
  inputs.siteIpMode = source_->siteIpMode;
  DnsZoneBuild build = BuildDnsZone(inputs);
  ++loads_;
  if (!loadedOnce_ || inputs.texts != lastTexts_) {
    loadedOnce_ = true;
    lastTexts_ = std::move(inputs.texts);
    size_t names = build.zone.names.size();
    size_t soas = build.zone.soas.size();
    Log([&] {
      return "Loaded DNS config with " + std::to_string(names) + " names and " + std::to_string(soas) + " SOAs";
    });
  }
  SetZone(std::move(build));
  ArmReload();
}

void DnsServer::ArmReload() {
  // 16 to 23 seconds, so that many servers started together spread out.
  int64_t delayMs = (std::rand() % 8 + 16) * 1000;
  reload_.SetPending(GetNetworkApplication().ScheduleAt(
      MonotonicNanoseconds() + static_cast<uint64_t>(delayMs) * 1'000'000ull, reload_.Resume([this] { LoadNow(); })));
}

void DnsServer::SetZone(DnsZoneBuild build) {
  assert(OnNetworkMainThread());
  zone_ = std::make_shared<const DnsZone>(std::move(build.zone));
  ApplyListenSpecs(build.listenSpecs);
}

std::string DnsServer::ProcessQuery(std::string_view request) {
  // Answering and rebuilding share the main thread: a query never sees a
  // zone half replaced.
  assert(OnNetworkMainThread());
  // The zone in hand stays alive for the call even if a rebuild replaces it.
  std::shared_ptr<const DnsZone> zone = zone_;
  uint64_t before[size_t(DnsMeter::Count)];
  for (size_t i = 0; i < size_t(DnsMeter::Count); ++i) before[i] = meters_.Get(DnsMeter(i));
  std::string reply = AnswerQuery(*zone, request, &meters_, clock_());
  // The meters over time count here, on the main thread, what the answering
  // counted.
  for (size_t i = 0; i < size_t(DnsMeter::Count); ++i) {
    if (const uint64_t added = meters_.Get(DnsMeter(i)) - before[i]) queryMeters_[i].AddBytes(added);
  }
  return reply;
}

void DnsServer::ApplyListenSpecs(const std::vector<std::string>& specs) {
  assert(OnNetworkMainThread());
  std::set<std::string> wanted;
  for (const std::string& spec : specs) {
    std::string key = ListenerKey(spec, port_);
    if (!key.empty()) wanted.insert(std::move(key));
  }
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    InterfacePtr<IObj> gone = std::move(it->second);
    it = listeners_.erase(it);
    DestroyListener(gone);
  }
  for (const std::string& key : wanted) {
    if (listeners_.count(key)) continue;
    InterfacePtr<IObj> listener = DnsListenerObject::Make(*this, key.compare(0, 4, "udp:") == 0, key.substr(4), owner_);
    listeners_.emplace(key, listener);
    if (running_) CastTo<IProp>(listener.Get())->Set(Value(HashName("running")), Value(int32_t{1}));
  }
  if (listenersApplied_) listenersApplied_();
}

void DnsServer::SetRunning(bool running) {
  assert(OnNetworkMainThread());
  if (running == running_) return;
  running_ = running;
  for (auto& entry : listeners_) {
    CastTo<IProp>(entry.second.Get())->Set(Value(HashName("running")), running ? Value(int32_t{1}) : Value());
  }
  if (running) {
    // The next load writes its log line again.
    loadedOnce_ = false;
    LoadNow();
  } else {
    reload_.CancelPending();
  }
}

IObj* DnsServer::FindListenerObject(const std::string& spec) const {
  auto it = listeners_.find(ListenerKey(spec, port_));
  return it == listeners_.end() ? nullptr : it->second.Get();
}

DnsListener* DnsServer::FindListener(const std::string& spec) const {
  auto* object = static_cast<DnsListenerObject*>(CastTo<IProp>(FindListenerObject(spec)));
  return object ? object->Listener() : nullptr;
}

}  // namespace bh
