#include "web/front/ports/ServerSettings.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/app/Application.h"
#include "core/collections/ChildListOps.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/object/ObjectTree.h"
#include "core/object/SmallCallables.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceSlots.h"
#include "crypto/SecureWipe.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "files/whole/WholeFileRead.h"
#include "net/address/PackedAddress.h"
#include "web/front/SiteLog.h"
#include "web/front/ports/PortHooks.h"
#include "web/front/ports/PortKeys.h"
#include "web/front/ports/ServerSettingsFile.h"
#include "web/site/RecordText.h"
#include "web/site/library/LibraryService.h"

namespace bh::ports {

namespace {

const ClassRegistration kServerSettingsRegistration(service::kPorts, kTypePorts, MakeObject<ServerSettings>);

constexpr size_t kOnionKeySize = 32;

// How the sites' listening families combine into the server's mode.
struct ModeCombination {
  uint32_t mode = 1;
  bool ipv4 = false;
  bool ipv6 = false;

  void Add(uint32_t siteMode) {
    if (siteMode == 0 || siteMode == 1 || siteMode == 2) {
      ipv4 = true;
      if (mode == 3) mode = 2;
    }
    if (siteMode == 1 || siteMode == 2 || siteMode == 3) {
      ipv6 = true;
      if (mode == 0) mode = 1;
    }
  }
  uint32_t Result() const {
    if (ipv4 && !ipv6) return 0;
    if (ipv6 && !ipv4) return 3;
    return mode;
  }
};

// The outgoing settings of one settings map, set on `target`.
void SetOutgoing(IProp& target, const PropertyMap& settings, uint32_t fallbackCode, bool keepProxyWhenEmpty) {
  const uint32_t code = OutgoingCode(settings.GetByName("out_ipmode").GetString()).value_or(fallbackCode);
  target.Set(Value(kOutIpMode), Value(code));
  target.Set(Value(kOutIpMode2), Value(code));
  if (!ProxyProtocolText(settings).empty()) {
    target.Set(Value(kOutProxy), Value(OutProxyMap(settings)));
  } else if (!keepProxyWhenEmpty) {
    target.Set(Value(kOutProxy), Value());
  }
  for (const auto& [key, name] : {std::pair{kOutAddr4, "out_addr_4"}, std::pair{kOutAddr6, "out_addr_6"},
                                  std::pair{kOutInternetClient, "out_internet_client"},
                                  std::pair{kOutOnionClient, "out_onion_client"}}) {
    target.Set(Value(key), settings.GetByName(name));
  }
}

}  // namespace

const PropertyMap& SiteOwnSettings(IProp& site) {
  const Value& own = site.GetRef(Value(kSiteServerSettings));
  return own.Type() == ValueType::Map ? own.GetMap() : site.GetRef(Value(kServerSettings)).GetMap();
}

namespace {

const Value* FindSetting(const PropertyMap& settings, std::string_view name) { return settings.FindByName(name); }

std::string SettingOr(const PropertyMap& settings, std::string_view name, std::string_view fallback) {
  const Value* value = FindSetting(settings, name);
  return value ? value->GetString() : std::string(fallback);
}

// Every address of the set combined with every port.
std::set<std::string> EntriesOf(const std::set<std::string>& addresses, const std::vector<uint16_t>& ports) {
  std::set<std::string> entries;
  for (uint16_t port : ports) {
    for (const std::string& address : addresses) entries.insert(ParseAddress(address, port));
  }
  return entries;
}

}  // namespace

void PurgeMarkedChildren(IChildList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->Count();) {
    IObj* child = list->GetChild(static_cast<uint32_t>(i));
    auto* props = CastTo<IProp>(child);
    if (!props || !props->Get(Value(kPurge)).IsTrue()) {
      ++i;
      continue;
    }
    ObjectList removed = list->RemoveRange(static_cast<uint32_t>(i), 1);
    for (auto& object : removed) {
      if (auto* setup = CastTo<ISetup>(object.Get())) setup->Destroy(PropertyMap());
    }
  }
}

ServerSettings::~ServerSettings() { pending_ = nullptr; }

PropertyMap ServerSettings::Setup(PropertyMap properties, const ConstructionStack& stack) {
  Set(Value(kIpMode), Value(int32_t{1}));
  return SetupFromProperties(properties, stack);
}

void ServerSettings::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunning), Value());
  // A load scheduled by the last application is cancelled too: a destroyed
  // object must never apply settings again.
  InvokeOnceAndReset(pending_);
  DestroyAllChildren(CastTo<IChildList>(Identity()));
  ContainerObjectBase::Destroy(std::move(properties));
}

void ServerSettings::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kRunning)) return;
  const bool now = newValue.IsTrue();
  if (now == oldValue.IsTrue()) return;
  if (now) {
    StartNetwork();
  } else {
    StopNetwork();
  }
}

void ServerSettings::StartNetwork() {
  LogSiteLine("Starting network");
  Set(Value(kStarting), Value(int32_t{1}));
  InvokeOnceAndReset(pending_);
  auto* list = CastTo<IChildList>(Identity());
  const ObjectList children = list->Data();
  for (const auto& child : children) {
    if (auto* props = CastTo<IProp>(child.Get())) props->Set(Value(kRunning), Value(int32_t{1}));
  }
  Load();
}

void ServerSettings::StopNetwork() {
  LogSiteLine("Stopping network");
  Set(Value(kStarting), Value());
  auto* list = CastTo<IChildList>(Identity());
  const ObjectList children = list->Data();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (auto* props = CastTo<IProp>(it->Get())) props->Set(Value(kRunning), Value());
  }
  InvokeOnceAndReset(pending_);
}

void ServerSettings::ScheduleLoadAfter(uint32_t seconds) {
  InterfacePtr<IObj> self(Identity());
  pending_ = PostAfterMilliseconds(int64_t{seconds} * 1000, [this, self] {
    pending_ = nullptr;
    Load();
  });
}

void ServerSettings::Load() {
  auto* sites = CastTo<IProp>(GetSitesService().Get());
  if (!sites || !sites->Get(Value(kNotLoading)).IsTrue() || ClockSteps() <= kSteadyClockSteps) {
    ScheduleLoadAfter(kWaitSeconds);
    return;
  }
  ComponentPath path;
  if (auto* owner = CastTo<IProp>(GetOwner().Get())) {
    const Value parts = owner->Get(Value(kConfigPath));
    for (const std::string& part : parts.GetStringList()) path.push_back(part);
  }
  path.push_back("0_settings");
  path.push_back("server.txt");
  InterfacePtr<IObj> self(Identity());
  // The flag makes sure that a cancelled read never applies, even when its
  // completion is already on its way.
  auto live = std::make_shared<bool>(true);
  // A missing or unreadable file reads as an empty one.
  CancelHandle read = ReadFileCached(path, 0, kNoReadLimit, [this, self, live](std::string contents, uint32_t) {
    if (*live) Apply(contents);
  });
  pending_ = [read, live] {
    *live = false;
    read();
  };
}

void ServerSettings::ReportOnionKey(const std::string& siteName, const std::string& key) {
  const size_t length = key.size();
  auto it = reportedKeyFaults_.find(siteName);
  if (length == kOnionKeySize || length == 0) {
    if (it != reportedKeyFaults_.end()) reportedKeyFaults_.erase(it);
    return;
  }
  if (it != reportedKeyFaults_.end() && it->second == length) return;
  reportedKeyFaults_[siteName] = length;
  LogSiteLine("The onion service key of site " + siteName + " has " + std::to_string(length) +
              " bytes instead of 32; the site is not served as an onion service");
}

void ServerSettings::Apply(std::string_view contents) {
  // Whatever is pending is done with: the read that brought the contents,
  // or, when applied directly, a scheduled load that must not run as well.
  InvokeOnceAndReset(pending_);
  Set(Value(kStarting), Value());
  const PropertyMap file = ParseNameValueLines(contents);

  const uint32_t serverCode = OutgoingCode(file.GetByName("out_ipmode").GetString()).value_or(HashName("46"));
  SetOutgoing(*this, file, serverCode, true);
  const uint32_t serverMode = ListenModeNumber(file.GetByName("ipmode").GetString()).value_or(1);

  std::map<std::string, std::string> keys;    // public key -> private key bytes
  std::map<std::string, int32_t> entries;     // listen entry -> 0 HTTP, 1 HTTPS
  ModeCombination combination;
  combination.mode = serverMode;
  bool portMapping = false;

  ObjectList sites;
  if (auto* list = CastTo<IChildList>(GetSitesService().Get())) sites = list->Data();
  for (const auto& child : sites) {
    auto* site = CastTo<IProp>(child.Get());
    if (!site) continue;
    PropertyMap settings = file;
    for (const auto& [key, value] : SiteOwnSettings(*site)) settings.Set(key, value);

    // The onion key. A key of the wrong length is reported and serves no
    // onion entry; the site keeps the defaults of an onion site, so that a
    // damaged key never opens it on the ordinary addresses.
    std::string privateKey = DecodeOnionKey(settings);
    const bool hasOnionKey = !privateKey.empty();
    ReportOnionKey(site->GetRef(Value(kName)).GetString(), privateKey);
    std::string publicKey;
    if (privateKey.size() == kOnionKeySize) {
      publicKey = Ed25519PublicKey(EnsurePrivateKey32(privateKey));
      if (publicKey.size() == kOnionKeySize) keys[publicKey] = privateKey;
    }
    WipeString(privateKey);

    SetOutgoing(*site, settings, serverCode, false);

    uint32_t mode = ListenModeNumber(settings.GetByName("ipmode").GetString()).value_or(serverMode);
    const char* defaultListen = hasOnionKey ? "" : mode == 0 ? "0.0.0.0" : mode == 3 ? "::" : "0.0.0.0 ::";
    std::set<std::string> addresses;
    for (std::string& item : CutListItems(SettingOr(settings, "listen", defaultListen))) {
      addresses.insert(std::move(item));
    }
    bool sawIpv4 = false;
    bool sawIpv6 = false;
    for (const std::string& address : addresses) {
      const PackedAddress parsed = ParseAddress(address, 0);
      if (IsPackedIpv4(parsed)) {
        sawIpv4 = true;
        if (mode == 3) mode = 2;
      } else if (IsPackedIpv6(parsed)) {
        sawIpv6 = true;
        if (mode == 0) mode = 1;
      }
    }
    if (sawIpv6 && !sawIpv4) mode = 3;
    if (sawIpv4 && !sawIpv6) mode = 0;

    const std::vector<uint16_t> httpsPorts = AcceptedPorts(SettingOr(settings, "https_port", hasOnionKey ? "" : "443"));
    std::set<std::string> https = EntriesOf(addresses, httpsPorts);
    uint16_t mainHttps = MainPort(httpsPorts, 443);
    const std::vector<uint16_t> httpPorts = AcceptedPorts(SettingOr(settings, "http_port", "80"));
    std::set<std::string> http = EntriesOf(addresses, httpPorts);
    uint16_t mainHttp = MainPort(httpPorts, 80);
    if (const Value* listenPorts = FindSetting(settings, "https_listen_port"); listenPorts && !listenPorts->GetString().empty()) {
      https = EntriesOf(addresses, AcceptedPorts(listenPorts->GetString()));
      if (mainHttps == 0) mainHttps = 443;
    }
    if (const Value* listenPorts = FindSetting(settings, "http_listen_port"); listenPorts && !listenPorts->GetString().empty()) {
      http = EntriesOf(addresses, AcceptedPorts(listenPorts->GetString()));
      if (mainHttp == 0) mainHttp = 80;
    }
    if (publicKey.size() == kOnionKeySize) {
      if (mainHttps != 0) https.insert(OnionEntry(publicKey, mainHttps));
      if (mainHttp != 0) http.insert(OnionEntry(publicKey, mainHttp));
    }
    for (const std::string& entry : http) entries[entry] = 0;
    for (const std::string& entry : https) entries[entry] = 1;
    std::set<std::string> merged = https;
    merged.insert(http.begin(), http.end());
    site->Set(Value(kListenEntries), Value(StringList(merged.begin(), merged.end())));
    site->Set(Value(kHttpPort), Value(uint32_t{mainHttp}));
    site->Set(Value(kHttpsPort), Value(uint32_t{mainHttps}));

    const Value* upnp = FindSetting(settings, "upnp");
    if (PortMappingOn(upnp ? *upnp : Value(hasOnionKey ? "" : "1"))) portMapping = true;
    site->Set(Value(kIpMode), Value(mode));
    combination.Add(mode);
  }

  Set(Value(kIpMode), Value(combination.Result()));
  Set(Value(kUpnp), portMapping ? Value(int32_t{1}) : Value());

  // The listeners: one per entry; a changed protocol replaces the listener,
  // an entry no site asks for any more loses it.
  auto* list = CastTo<IChildList>(Identity());
  {
    const ObjectList children = list->Data();
    for (const auto& child : children) {
      if (auto* props = CastTo<IProp>(child.Get())) props->Set(Value(kPurge), Value(int32_t{1}));
    }
  }
  IFactory* factory = ServiceRegistry::GetFactory(service::kPorts);
  for (const auto& [entry, ssl] : entries) {
    ObjRef<IObj> existing = library::FindDirectChildByProperty(Identity(), Value(entry), kEntry);
    auto* existingProps = CastTo<IProp>(existing.Get());
    if (existingProps && existingProps->Get(Value(kSsl)) == Value(ssl)) {
      existingProps->Set(Value(kPurge), Value());
      continue;
    }
    if (existing) DestroyObject(existing.Get());
    const auto key = keys.find(entry.substr(0, kOnionKeySize));
    InterfacePtr<IObj> listener = CreateObject(
        *factory,
        MakePropertyMap(Value(kType), Value(kTypePort), Value(kEntry), Value(entry), Value(kSsl), Value(ssl),
                        Value(kOnionKey), key != keys.end() ? Value(key->second) : Value()),
        ConstructionStack{InterfacePtr<IObj>(Identity())});
    if (auto* props = CastTo<IProp>(listener.Get())) props->Set(Value(kRunning), Value(int32_t{1}));
  }
  PurgeMarkedChildren(list);
  for (auto& [publicKey, privateKey] : keys) WipeString(privateKey);

  ScheduleLoadAfter(kReloadSeconds);
}

}  // namespace bh::ports
