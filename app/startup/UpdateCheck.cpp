#include "app/startup/UpdateCheck.h"

#include <cassert>
#include <cstdlib>
#include <memory>

#include "app/AppObject.h"
#include "app/settings/AppSettingDefinitions.h"
#include "app/settings/StorageFolder.h"
#include "base/misc/Random.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/resources/EmbeddedResources.h"
#include "net/address/PackedAddress.h"
#include "net/route/RoutedHttpRequest.h"
#include "net/http/client/ResponseHead.h"
#include "services/ServiceIds.h"

namespace bh {
namespace {

constexpr uint64_t kFirstTickSeconds = 10;
constexpr int32_t kWeekSeconds = 604'800;
constexpr int32_t kDaySeconds = 86'400;
constexpr uint64_t kRetryBackSeconds = 432'000;
constexpr uint32_t kRequestTimeoutSeconds = 45;

using ids::kOutInternetClient;
using ids::kOutOnionClient;
using ids::kOutProxy;
using ids::kRouteIpMode;
using ids::kOutAddr4;
using ids::kOutAddr6;
using ids::kOutIpmode;

std::string BuiltinBaseAddress() {
  try {
    return Trim(LoadEmbeddedResource(HashName("url_cfu.txt")));
  } catch (const ResourceNotFoundException&) {
    return {};
  }
}

Value PortsSetting(uint32_t key) {
  ObjRef<IObj> ports = GetPortsService();
  IProp* props = CastTo<IProp>(ports.Get());
  return props ? props->Get(Value(key)) : Value();
}

std::string UpdateSettingText(const Value& value) { return value.Type() == ValueType::String ? value.GetString() : ""; }

}  // namespace

UpdateCheck::UpdateCheck(AppObject& app) : app_(app) {
  env_.now = [] { return UnixTimeNow(); };
  env_.random = [] { return Random32(); };
  env_.tickRandom = [] { return uint32_t(std::rand()); };
  env_.baseAddress = BuiltinBaseAddress;
  env_.showUpdateWindow = [] {};
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::OnLoadStatusChanged(const Value& value) {
  assert(GetApplication().IsMainThread());
  if (value == Value(Application::kStateRunning)) {
    // The application object owns this check, and its timers end with it.
    app_.StartAppTimer(kFirstTickSeconds * 1000, [this] { Tick(); });
  } else if (value == Value(Application::kStateQuitting) || value == Value(Application::kStateTerminating)) {
    CancelInFlight();
  }
}

void UpdateCheck::OnStatusChanged(const Value& value) {
  if (value.IsInteger() && value.ToUInt64Or(0) == 1) Start();
}

void UpdateCheck::CancelInFlight() { inFlight_.CancelPending(); }

void UpdateCheck::SetStatus(Value value) { app_.Set(Value(app_key::kUpdateStatus), std::move(value)); }

void UpdateCheck::SetStage(double fraction, const char* text) {
  SetStatus(Value(ValueList{Value(fraction), Value(text)}));
}

void UpdateCheck::SetLastCheck(uint64_t value) {
  SetSetting(Value(app_setting::kLastCheckForUpdate), Value(uint32_t(value)));
}

void UpdateCheck::NextTick() {
  const uint32_t seconds = env_.tickRandom() % 100 + 120;
  app_.StartAppTimer(uint64_t(seconds) * 1000, [this] { Tick(); });  // ends with the application object
}

void UpdateCheck::Tick() {
  const uint64_t now = env_.now();
  if (!InFlight() && GetSetting(app_setting::kCheckForUpdates).IsTrue()) {
    if (app_.Get(Value(app_key::kUpdateStatus)).IsTrue()) {
      SetLastCheck(now - (env_.random() & 0x7fff));
    } else {
      const Value last = GetSetting(app_setting::kLastCheckForUpdate);
      const int32_t elapsed = last.IsInteger() ? int32_t(uint32_t(now) - uint32_t(last.ToUInt64Or(0))) : int32_t(now);
      if (elapsed < -kDaySeconds) {
        SetLastCheck(now);
      } else if (elapsed > kWeekSeconds) {
        SetStatus(Value(int32_t{1}));
      }
    }
  }
  NextTick();
}

std::string UpdateCheck::RequestAddress(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  const AppVersionParts parts = GetAppVersionParts();
  return base + "/" + std::to_string(uint32_t(parts.major)) + "." + std::to_string(uint32_t(parts.minor)) + "." +
         std::to_string(uint32_t(parts.patch)) + "/check";
}

std::string UpdateCheck::UserAgent(bool portable) {
  return GetAppName() + "/" + GetAppVersionText() + "-L64" + (portable ? "p" : "");
}

void UpdateCheck::ReportError(const std::string& message) {
  app_.Log(1, [message] { return "Error checking for updated version: " + message; });
  SetStatus(Value(ValueFunction([message](Value) { return Value(message); })));
}

void UpdateCheck::Start() {
  assert(GetApplication().IsMainThread());
  CancelInFlight();
  app_.Log(1, [] { return std::string("Checking for an updated version..."); });
  SetLastCheck(env_.now() - kRetryBackSeconds - (env_.random() & 0x7fff));
  const std::string base = env_.baseAddress();
  if (base.empty()) {
    ReportError("Error checking for updates: Internal error 32e");
    return;
  }
  const std::string address = RequestAddress(base);
  SetStage(0.2, "Waiting to connect...");

  HttpRequestSpec spec;
  spec.method = "GET";
  spec.url = address;
  spec.headers.Set(Value("Accept-Encoding"), Value("gzip"));
  spec.headers.Set(Value("User-Agent"), Value(UserAgent(app_.Get(Value(kPortableKey)).IsTrue())));
  spec.timeoutSeconds = kRequestTimeoutSeconds;

  HttpRequestRoute route;
  const Value proxy = PortsSetting(kOutProxy);
  if (proxy.Type() == ValueType::Map) route.routeSettings = proxy.GetMap();
  route.proxyFamily = PortsSetting(kRouteIpMode).ToUInt32Or(0);
  route.localAddress4 = ParseAddress(UpdateSettingText(PortsSetting(kOutAddr4)), 0);
  route.localAddress6 = ParseAddress(UpdateSettingText(PortsSetting(kOutAddr6)), 0);
  route.targetFamily = PortsSetting(kOutIpmode).ToUInt32Or(0);
  route.connectTimeout = kRequestTimeoutSeconds;

  replyBytes_ = 0;
  // Every callable is dropped once this request is no longer the current
  // one (cancelled, replaced, or the object going).
  auto stage = [this](double fraction, const char* text) {
    return inFlight_.BindToStep([this, fraction, text] { SetStage(fraction, text); });
  };
  HttpRequestCallables callables;
  callables.route = RouteNotifications::Quiet();
  callables.route.onResolving = stage(0.3, "Resolving...");
  callables.route.onResolvingProxy = stage(0.25, "Resolving proxy...");
  callables.route.onConnectingProxy = stage(0.31, "Connecting proxy...");
  callables.route.onProxyConnected = stage(0.35, "Negotiating with proxy...");
  callables.route.onConnecting = stage(0.35, "Connecting...");
  callables.connected = [] {};
  callables.exchange.uploadProgress = nullptr;
  callables.exchange.requestSent = stage(0.5, "Waiting for reply...");
  callables.exchange.responseHead = inFlight_.BindToStep([this](ResponseHead head) { OnReplyHead(head.status); });
  callables.exchange.bodyData = inFlight_.BindToStep(
      [this](std::string bytes, uint64_t remaining) { return OnReplyData(std::move(bytes), remaining); });
  callables.exchange.completion = inFlight_.Resume(
      [this](PropertyMap, std::string body, NetErrorCode code) { OnReplyComplete(body, code); });
  callables.redirect = [](uint32_t, const std::string& location) { return location; };
  SetStage(0.4, "Sending request...");
  auto cancel = StartRoutedHttpRequest(UpdateSettingText(PortsSetting(kOutInternetClient)),
                                       UpdateSettingText(PortsSetting(kOutOnionClient)), std::move(route), std::move(spec),
                                       std::move(callables));
  // The completion never runs inside the call: the request is still the step.
  inFlight_.SetPending(std::move(cancel));
}

void UpdateCheck::OnReplyHead(uint32_t status) {
  if (status == 200) return;
  CancelInFlight();
  ReportError("HTTP error code " + std::to_string(status));
}

std::string UpdateCheck::OnReplyData(std::string piece, uint64_t hint) {
  SetStage(0.7, "Reading reply...");
  replyBytes_ += piece.size();
  if (replyBytes_ + hint + 1 > kUpdateReplyLimit) {
    CancelInFlight();
    ReportError("server reply overflow");
    return {};
  }
  return piece;
}

void UpdateCheck::OnReplyComplete(const std::string& body, NetErrorCode code) {
  if (code != 0) {
    ReportError(NetErrorText(code));
    return;
  }
  SetLastCheck(env_.now() - (env_.random() & 0x7fff));
  if (body.find(kUpdateMarker) == std::string::npos) {
    SetStatus(Value());
    app_.Log(1, [] { return "This version of " + GetAppName() + " is up to date"; });
    return;
  }
  app_.Log(1, [] { return "An updated version of " + GetAppName() + " is available"; });
  SetStatus(Value());
  env_.showUpdateWindow();
}

}  // namespace bh
