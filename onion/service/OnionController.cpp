#include "onion/service/OnionController.h"

#include <memory>
#include <utility>

#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/app/HookKeys.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/route/RoutedConnection.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/CircuitList.h"
#include "onion/client/ConnectionSiblings.h"
#include "onion/client/HsClientConnection.h"
#include "onion/client/OnionAddress.h"
#include "onion/client/OnionConnectionList.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/GuardSet.h"
#include "onion/service/ExternalPublication.h"
#include "onion/service/HostHelpers.h"
#include "onion/service/HostedService.h"

namespace bh {

namespace {

constexpr uint32_t kOcRunningKey = BH_ID("running");
constexpr uint32_t kOcTypeKey = BH_ID("type");
constexpr NetErrorCode kOcNetworkReset = 10052;
constexpr uint64_t kOcWatchPeriodNs = 2'000'000'000ull;

const ClassRegistration kOnionControllerRegistration(service::kTor, service::kTor, MakeObject<OnionController>);

const bool kOcSettingsHook = [] {
  AddStartupHook(hook_keys::kDeclareTorSettings, [] { DeclareTorSettings(); });
  return true;
}();

InterfacePtr<IObj> OcFindChild(IObj* parent, uint32_t key, const Value& value) {
  IChildList* children = CastTo<IChildList>(parent);
  if (children == nullptr) return {};
  for (const auto& child : children->Data()) {
    IProp* properties = CastTo<IProp>(child.Get());
    if (properties != nullptr && properties->Get(Value(key)) == value) return child;
  }
  return {};
}

// Forwards the connections of an external publication to the site.
class ExternalListener : public ObjectImpl<ObjectImplRoot, IListeningSocket, EmptyProperties> {
 public:
  static ExternalListener* Create(InterfacePtr<IListeningSocket>& hold) {
    auto* made = new RefCounted<ExternalListener>();
    hold = InterfacePtr<IListeningSocket>(static_cast<IListeningSocket*>(made));
    return made;
  }
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId || id == IListeningSocket::kId)
      return static_cast<ISocket*>(static_cast<IListeningSocket*>(this));
    if (id == IObj::kId) return static_cast<IObj*>(Identity());
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = CastTo<IListeningSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    user_ = nullptr;
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  void SetListenerTag(uint32_t) override {}
  void SetAcceptFilter(AcceptFilter) override {}

  void Accept(InterfacePtr<ISocket> connection) {
    if (user_ != nullptr) {
      user_->OnAccepted(std::move(connection));
    } else if (connection) {
      connection->Close();
    }
  }
  void Ended(NetErrorCode code) {
    if (IListeningSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
  }
  std::function<void()> cancel_;

 protected:
  ExternalListener() = default;
  ~ExternalListener() override {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

 private:
  IListeningSocketUser* user_ = nullptr;
};

}  // namespace

void DeclareTorSettings() {
  const auto entry = [](uint32_t kind, Value fallback, int32_t low, int32_t high) {
    return Value(ValueList{Value(kind), std::move(fallback), Value(low), Value(high), Value(""), Value(""), Value("")});
  };
  DeclareSetting(torsetting::kMode, entry(kSettingKindInteger, Value(int32_t{0}), 0, 1));
  DeclareSetting(torsetting::kAddress, entry(kSettingKindString, Value("127.0.0.1"), 0, 64));
  DeclareSetting(torsetting::kControlPort, entry(kSettingKindInteger, Value(int32_t{9151}), 1, 65535));
  DeclareSetting(torsetting::kProxyPort, entry(kSettingKindInteger, Value(int32_t{9150}), 1, 65535));
  DeclareSetting(torsetting::kCookiePath, entry(kSettingKindString, Value(""), 0, 4096));
  DeclareSetting(torsetting::kCountryList, entry(kSettingKindString, Value(""), 0, 1024));
  DeclareSetting(torsetting::kControlRemote, entry(kSettingKindInteger, Value(int32_t{0}), 0, 1));
}

OnionController::~OnionController() {
  CallOnce(watch_);
  CallOnce(modeWatch_);
}

Value ExternalClientSettings() {
  const Value port = GetSetting(torsetting::kControlPort);
  const uint64_t number = port.IsInteger() ? port.ToUInt64Or(0) : 0;
  const std::string address = GetSetting(torsetting::kAddress).GetString();
  std::string endpoint;
  if (!address.empty() && number >= 1 && number <= 65535) {
    endpoint = FormatEndpoint(ParseAddress(address, static_cast<uint16_t>(number)));
  }
  return Value(ValueList{Value(std::move(endpoint)), Value(ExternalSocksProxy()), GetSetting(torsetting::kCookiePath),
                         GetSetting(torsetting::kControlRemote)});
}

Value OnionController::Get(const Value& key) {
  if (key.AsUInt32() == BH_ID("name")) return Value(service::kTor);
  return ObjectImpl::Get(key);
}

void OnionController::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  onionerr::RegisterOnionErrorTexts();
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  InterfacePtr<IObj> self(Identity());
  for (uint32_t type : {kGuardSetType, kCircuitListType, dirkey::kDirectory, kConnectionListType,
                        kHostedServiceListType}) {
    if (OcFindChild(Identity(), kOcTypeKey, Value(type))) continue;
    PropertyMap properties;
    properties.SetById(kOcTypeKey, Value(type));
    CreateObject(*factory, std::move(properties), ConstructionStack{self});
  }
}

void OnionController::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kOcRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) {
    // A change of the external client's settings, or a switch between the
    // built-in and the external client, makes every user start again: the
    // settings are compared every two seconds, the mode at once.
    auto settings = std::make_shared<Value>(ExternalClientSettings());
    CallOnce(watch_);
    watch_ = StartRepeatingJob(kOcWatchPeriodNs, [settings] {
      Value now = ExternalClientSettings();
      if (now == *settings) return;
      *settings = std::move(now);
      ResetOnionController();
    });
    auto mode = std::make_shared<bool>(GetSetting(torsetting::kMode).IsTrue());
    CallOnce(modeWatch_);
    modeWatch_ = WatchSettings({torsetting::kMode}, [mode] {
      const bool now = GetSetting(torsetting::kMode).IsTrue();
      if (now == *mode) return;
      *mode = now;
      ResetOnionController();
    });
  } else {
    CallOnce(watch_);
    CallOnce(modeWatch_);
  }
  for (const auto& child : Data()) {
    if (IProp* properties = CastTo<IProp>(child.Get())) properties->Set(Value(kOcRunningKey), newValue);
  }
}

void OnionController::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kOcRunningKey), Value());
  while (Count() > 0) {
    ObjectList last = RemoveRange(static_cast<uint32_t>(Count() - 1), 1);
    for (const auto& child : last) {
      if (auto* setup = CastTo<ISetup>(child.Get())) setup->Destroy(PropertyMap());
    }
  }
  ObjectImpl::Destroy(std::move(properties));
}

void ResetOnionController() {
  if (IProp* controller = CastTo<IProp>(GetOnionService().Get())) controller->Set(Value(kOcRunningKey), Value());
  AbortExternalPublications();
}

PropertyMap ExternalSocksProxy() {
  std::string address = GetSetting(torsetting::kAddress).GetString();
  if (address.empty()) address = "127.0.0.1";
  const Value port = GetSetting(torsetting::kProxyPort);
  PropertyMap proxy;
  proxy.SetById(kRouteAddressKey, Value(address));
  proxy.SetById(kRoutePortKey, Value(port.IsInteger() && port.ToUInt64Or(0) != 0 ? uint32_t(port.ToUInt64Or(0)) : 9150u));
  proxy.SetById(kRouteProtocolKey, Value(kProxySocks5));
  proxy.SetById(kRouteResolvingKey, Value(int32_t{1}));
  return proxy;
}

std::function<void()> PublishOnTor(const std::string& secretScalar, uint32_t port,
                                   std::function<void(uint32_t code)> onState, PublishFinished finished) {
  auto done = std::make_shared<PublishFinished>(std::move(finished));
  if (GetSetting(torsetting::kMode).IsTrue()) {
    InterfacePtr<IListeningSocket> hold;
    ExternalListener* listener = ExternalListener::Create(hold);
    ExternalPublishTarget target;
    target.control = ParseAddress(GetSetting(torsetting::kAddress).GetString(),
                                  static_cast<uint16_t>(GetSetting(torsetting::kControlPort).ToUInt64Or(0)));
    target.cookiePath = GetSetting(torsetting::kCookiePath).GetString();
    target.allowRemote = GetSetting(torsetting::kControlRemote).IsTrue();
    ExternalPublishCallbacks callbacks;
    callbacks.finished = [done, hold](NetErrorCode code, const std::string&) {
      if (auto fn = std::exchange(*done, nullptr)) fn(code == 0 ? hold : nullptr, code);
    };
    callbacks.accepted = [listener](InterfacePtr<ISocket> connection) { listener->Accept(std::move(connection)); };
    callbacks.ended = [listener](NetErrorCode code) { listener->Ended(code); };
    auto cancel = PublishExternally(target, secretScalar, std::move(callbacks));
    listener->cancel_ = cancel;
    return [done, cancel] {
      *done = nullptr;
      cancel();
    };
  }
  IProp* controller = CastTo<IProp>(GetOnionService().Get());
  if (controller != nullptr) controller->Set(Value(kOcRunningKey), Value(int32_t{1}));
  IObj* services = OnionServiceChild(kHostedServiceListType);
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (services == nullptr || factory == nullptr) {
    PostTask(GetNetworkApplication().GetNormalQueue(), [done] {
      if (auto fn = std::exchange(*done, nullptr)) fn(nullptr, kOcNetworkReset);
    });
    return [done] { *done = nullptr; };
  }
  InterfacePtr<IObj> service = OcFindChild(services, BH_ID("privkey"), Value(secretScalar));
  if (!service) {
    PropertyMap properties;
    properties.SetById(kOcTypeKey, Value(kHostedServiceType));
    properties.SetById(BH_ID("privkey"), Value(secretScalar));
    properties.SetById(BH_ID("pubkey"), Value(Ed25519PublicKey(secretScalar)));
    service = CreateObject(*factory, std::move(properties), ConstructionStack{InterfacePtr<IObj>(services)});
  }
  if (IProp* properties = CastTo<IProp>(service.Get())) properties->Set(Value(kOcRunningKey), Value(int32_t{1}));
  PropertyMap client;
  client.SetById(BH_ID("port"), Value(port));
  client.SetById(BH_ID("on_progress"), Value(ValueFunction([onState](Value code) {
                   if (onState) onState(code.IsInteger() ? static_cast<uint32_t>(code.ToUInt64Or(0)) : 0);
                   return Value();
                 })));
  client.SetById(BH_ID("on_connect"), Value(ValueFunction([done](Value result) {
                   auto fn = std::exchange(*done, nullptr);
                   if (!fn) return Value();
                   if (result.IsInteger()) {
                     fn(nullptr, static_cast<NetErrorCode>(result.ToUInt64Or(0)));
                   } else {
                     fn(InterfacePtr<IListeningSocket>(CastTo<IListeningSocket>(result.AsObj())), 0);
                   }
                   return Value();
                 })));
  IMsg* msg = CastTo<IMsg>(service.Get());
  const Value removal = msg != nullptr ? msg->Handle(Value(kAddClientMessage), Value(std::move(client))) : Value();
  ValueFunction remove = removal.GetFunction();
  return [done, remove] {
    *done = nullptr;
    if (remove) remove(Value());
  };
}

std::function<void()> ConnectThroughTor(const std::string& publicKey, uint32_t port, ConnectFinished finished) {
  auto done = std::make_shared<ConnectFinished>(std::move(finished));
  if (GetSetting(torsetting::kMode).IsTrue()) {
    auto cancel = OpenRoutedConnection(ExternalSocksProxy(), BH_ID("46"), PackedAddress(), PackedAddress(),
                                       OnionLabelFromKey(publicKey) + kOnionSuffix, static_cast<int32_t>(port),
                                       BH_ID("46"), 2, 55, RouteNotifications::Quiet(),
                                       [done](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                                         if (auto fn = std::exchange(*done, nullptr)) fn(std::move(stream), code);
                                       });
    return [done, cancel] {
      *done = nullptr;
      cancel();
    };
  }
  if (IProp* controller = CastTo<IProp>(GetOnionService().Get()))
    controller->Set(Value(kOcRunningKey), Value(int32_t{1}));
  IObj* connections = OnionServiceChild(kConnectionListType);
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (connections == nullptr || factory == nullptr) {
    PostTask(GetNetworkApplication().GetNormalQueue(), [done] {
      if (auto fn = std::exchange(*done, nullptr)) fn(nullptr, kOcNetworkReset);
    });
    return [done] { *done = nullptr; };
  }
  PropertyMap properties;
  properties.SetById(kOcTypeKey, Value(kHsConnectionType));
  properties.SetById(BH_ID("pubkey"), Value(publicKey));
  properties.SetById(BH_ID("port"), Value(port));
  properties.SetById(BH_ID("on_connect"), Value(ValueFunction([done](Value result) {
                       auto fn = std::exchange(*done, nullptr);
                       if (!fn) return Value();
                       if (result.IsInteger()) {
                         fn(nullptr, static_cast<NetErrorCode>(result.ToUInt64Or(0)));
                       } else {
                         fn(InterfacePtr<IStrmSocket>(CastTo<IStrmSocket>(result.AsObj())), 0);
                       }
                       return Value();
                     })));
  InterfacePtr<IObj> connection =
      CreateObject(*factory, std::move(properties), ConstructionStack{InterfacePtr<IObj>(connections)});
  return [done, connection] {
    if (!*done) return;  // reported: the stream is the caller's
    *done = nullptr;
    DestroyObject(connection.Get());
  };
}

}  // namespace bh
