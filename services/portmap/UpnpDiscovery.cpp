#include "services/portmap/UpnpDiscovery.h"

#include <cassert>
#include <deque>
#include <memory>
#include <utility>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClient.h"
#include "net/http/client/ResponseHead.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/UdpSocket.h"
#include "services/portmap/SoapCommand.h"

namespace bh {

namespace {

bool IsUpnpWebScheme(std::string_view scheme) {
  return scheme.empty() || EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

// The host of `url` names exactly `address` (ports aside).
bool UrlNamesAddress(const Url& url, const PackedAddress& address) {
  const PackedAddress host = ParseAddress(url.host, 0);
  return !host.empty() && host == WithPort(address, 0);
}

std::string UrlHostText(const PackedAddress& address) {
  return IsPackedIpv6(address) ? "[" + AddressToString(address) + "]" : AddressToString(address);
}

std::string TrimUrlSlashes(std::string_view text, bool leading) {
  if (leading) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  } else {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  }
  return std::string(text);
}

}  // namespace

PackedAddress ParseEndpoint(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return {};
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return {};
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5) return {};
  for (char c : port) {
    if (c < '0' || c > '9') return {};
  }
  const uint32_t number = ParseUInt(port);
  if (number < 1 || number > 65535) return {};
  return ParseAddress(host, static_cast<uint16_t>(number));
}

std::string SplitAtFirst(std::string& text, std::string_view separator) {
  const size_t at = text.find(separator);
  if (at == std::string::npos) return {};
  std::string head = text.substr(0, at);
  text.erase(0, at + separator.size());
  return head;
}

std::string BuildSsdpSearch(const PackedAddress& host, std::string_view target) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: " + FormatEndpoint(host) + "\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\n" +
         "ST: urn:schemas-upnp-org:" + std::string(target) + "\r\n\r\n";
}

std::vector<UpnpSearchTarget> UpnpSearchTargets(const PackedAddress& gateway) {
  if (IsPackedIpv6(gateway)) {
    return {{"device:InternetGatewayDevice:2", {"WANIPv6FirewallControl:1"}},
            {"service:WANIPv6FirewallControl:1", {"WANIPv6FirewallControl:1"}}};
  }
  return {{"device:InternetGatewayDevice:1", {"WANIPConnection:1", "WANPPPConnection:1"}},
          {"service:WANIPConnection:1", {"WANIPConnection:1", "WANPPPConnection:1"}},
          {"service:WANPPPConnection:1", {"WANPPPConnection:1", "WANIPConnection:1"}}};
}

SsdpAnswerCheck CheckSsdpAnswer(std::string_view datagram, const PackedAddress& gateway,
                                const std::map<std::string, std::vector<std::string>>& targets) {
  SsdpAnswerCheck check;
  std::string text(datagram);
  const ResponseHead head = ParseResponseHead(SplitAtFirst(text, "\r\n\r\n"));
  if (head.status >= 400) {
    check.rejection = "discovery reply with HTTP error code: " + UIntToString(head.status);
    return check;
  }
  const std::string& usn = head.headers.GetByName("usn").GetString();
  const std::vector<std::string>* wanted = nullptr;
  for (const auto& [target, names] : targets) {
    if (FindNoCase(usn, "urn:schemas-upnp-org:" + target) != std::string_view::npos) {
      wanted = &names;
      break;
    }
  }
  if (!wanted) {
    check.rejection = "could not find a usable service in discovery reply";
    return check;
  }
  // A location chosen by the answer may not carry the request extensions
  // (cookie and header parts) of our own address notation.
  std::string location = WithoutRequestParts(
      SanitizeControlChars(head.headers.GetByName("location").GetString(), LineBreaks::Replace, 4));
  if (location.empty()) {
    check.rejection = "could not find commands URL in discovery reply";
    return check;
  }
  Url url = ParseUrl(location);
  if (!IsUpnpWebScheme(url.scheme)) {
    check.rejection = "commands URL has protocol other than http or https";
    return check;
  }
  const bool barePath = location.starts_with("/") && !location.starts_with("//");
  if (url.host.empty() || barePath) {
    // A bare path: it is made an address on the gateway itself.
    location = "http://" + UrlHostText(gateway) + (location.starts_with("/") ? "" : "/") + location;
    url = ParseUrl(location);
  }
  if (!UrlNamesAddress(url, gateway)) {
    check.rejection = "commands URL does not match router address";
    return check;
  }
  check.location = std::move(location);
  check.wanted = *wanted;
  return check;
}

UpnpServiceChoice ChooseUpnpService(std::string_view description, std::string_view location,
                                    const std::vector<std::string>& wanted, const PackedAddress& sender) {
  UpnpServiceChoice choice;
  const std::string base = XmlElementText(description, "URLBase");
  std::string control;
  size_t position = 0;
  for (;;) {
    const std::string element = XmlElementText(description, "service", &position);
    if (element.empty()) break;
    const std::string type = XmlElementText(element, "serviceType");
    for (const std::string& name : wanted) {
      if (StartsWithNoCase(TextSpan(type), kUpnpServicePrefix + name)) {
        choice.service = name;
        control = SanitizeControlChars(XmlElementText(element, "controlURL"), LineBreaks::Replace, 4);
        break;
      }
    }
  }
  if (control.empty()) {
    choice.service.clear();
    choice.rejection = "could not find control URL in command details XML";
    return choice;
  }
  if (!base.empty()) {
    control = TrimUrlSlashes(base, false) + "/" + TrimUrlSlashes(control, true);
  } else {
    const size_t slash = location.rfind('/');
    control = std::string(location.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) +
              TrimUrlSlashes(control, true);
  }
  control = WithoutRequestParts(std::move(control));
  const Url url = ParseUrl(control);
  if (!IsUpnpWebScheme(url.scheme)) {
    choice.service.clear();
    choice.rejection = "control URL has protocol other than http or https";
    return choice;
  }
  if (!UrlNamesAddress(url, sender)) {
    choice.service.clear();
    choice.rejection = "control URL does not match router address";
    return choice;
  }
  choice.controlUrl = std::move(control);
  return choice;
}

namespace {

struct UpnpSearchRecord {
  PackedAddress destination;
  PackedAddress host;
  std::string target;
};

class UpnpDiscovery;
// The handle's view of the discovery: null once it has ended.
using DiscoveryToken = std::shared_ptr<UpnpDiscovery*>;

class UpnpDiscovery final : public IMultiPointMessageSocketUser {
 public:
  UpnpDiscovery(const PackedAddress& gateway, PortMapLogSink log, UpnpDiscoveryResult result)
      : log_(std::move(log)), result_(std::move(result)), gateway_(gateway), token_(std::make_shared<UpnpDiscovery*>(this)) {}
  ~UpnpDiscovery() {
    *token_ = nullptr;
    CloseSocket();
    CancelPending();
  }

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IMultiPointMessageSocketUser::kId
               ? static_cast<IMultiPointMessageSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  DiscoveryToken Token() const { return token_; }

  void AddSearchTarget(PackedAddress g, const std::string& target, const std::vector<std::string>& wanted) {
    std::vector<std::string>& names = targets_[target];
    names.insert(names.end(), wanted.begin(), wanted.end());
    if (g.size() >= 2) g = WithPort(g, GetPortMapWirePorts().ssdpPort);
    const PackedAddress& m = GetPortMapWirePorts().ssdpGroup;
    const PackedAddress* order[13][2] = {{&g, &g}, {&m, &m}, {&g, &m}, {&m, &m}, {&m, &g}, {&g, &m}, {&g, &g},
                                         {&m, &m}, {&g, &m}, {&m, &m}, {&m, &g}, {&g, &m}, {&m, &m}};
    for (const auto& pair : order) sends_.push_back({*pair[0], *pair[1], target});
  }

  // Opens the socket and takes the first step; a failure to open is
  // reported from a posted task, after the caller holds the handle.
  void Open() {
    UdpOpenResult<IMultiPointMessageSocket> opened = UdpOpen(std::string(IsPackedIpv6(gateway_) ? 18 : 6, '\0'));
    if (!opened.socket) {
      const NetErrorCode code = opened.code != 0 ? opened.code : neterr::kInvalidArgument;
      DiscoveryToken token = token_;
      pending_ = PostCancellableTask(GetNetworkTaskQueue(), [token, code] {
        UpnpDiscovery* self = *token;
        if (!self) return;
        self->pending_ = nullptr;
        self->log_(0, [code] { return "error opening UDP socket: " + NetErrorText(code); });
        self->End({}, {}, {}, code);
      });
      return;
    }
    socket_ = std::move(opened.socket);
    socket_->SetUser(static_cast<IMultiPointMessageSocketUser*>(this));
    Step();
  }

  void OnClosed(NetErrorCode code) override {
    socket_ = nullptr;  // the socket has ended; it is dropped, not closed
    log_(0, [code] { return "socket closed unexpectedly with error: " + NetErrorText(code); });
    CancelPending();
    End({}, {}, {}, code == 0 ? neterr::kConnectionReset : code);
  }
  std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override {
    if (replies_.size() < kUpnpReplyQueueLimit) replies_.emplace_back(sender, std::move(bytes));
    return {};
  }
  void OnWritable() override { SendNextSearch(); }

 private:
  void Step() {
    if (writableRequested_ || pending_) return;
    if (replies_.empty()) {
      if (!sends_.empty()) {
        writableRequested_ = true;
        socket_->RequestWritable();
        return;
      }
      log_(0, [] { return std::string("no UPNP services found on network"); });
      CloseSocket();
      CancelPending();
      return End({}, {}, {}, neterr::kUpnpNoServices);
    }
    auto [sender, text] = std::move(replies_.front());
    replies_.pop_front();
    log_(1, [sender = sender, text = text] {
      return "got reply from: " + FormatEndpoint(sender) + "\r\n" +
             SanitizeControlChars(text, LineBreaks::Keep, kKeepTabs);
    });
    SsdpAnswerCheck check = CheckSsdpAnswer(text, gateway_, targets_);
    if (!check.rejection.empty()) {
      log_(1, [line = std::move(check.rejection)] { return line; });
      return ScheduleStep();
    }
    StartFetch(std::move(check.location), std::move(check.wanted), sender);
  }

  void SendNextSearch() {
    if (!writableRequested_) return;
    writableRequested_ = false;
    if (sends_.empty()) return;
    UpnpSearchRecord record = std::move(sends_.front());
    sends_.pop_front();
    std::string datagram = BuildSsdpSearch(record.host, record.target);
    log_(1, [target = record.target] { return "searching for " + target; });
    log_(1, [destination = record.destination, datagram] {
      return "sending to " + FormatEndpoint(destination) + "\r\n" + datagram;
    });
    CancelPending();
    DiscoveryToken token = token_;
    pending_ = GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + kUpnpSearchIntervalNs, [token] {
      if (UpnpDiscovery* self = *token) {
        self->pending_ = nullptr;
        self->Step();
      }
    });
    (void)socket_->SendTo(record.destination, std::move(datagram));
  }

  void ScheduleStep() {
    DiscoveryToken token = token_;
    pending_ = PostCancellableTask(GetNetworkTaskQueue(), [token] {
      if (UpnpDiscovery* self = *token) {
        self->pending_ = nullptr;
        self->Step();
      }
    });
  }

  // The description fetch of one acceptable answer.
  void StartFetch(std::string location, std::vector<std::string> wanted, PackedAddress sender) {
    log_(1, [] { return std::string("retrieving command details"); });
    log_(1, [location] { return "sending GET request to " + location; });
    HttpRequestRoute route;
    route.connectTimeout = 15;
    HttpRequestSpec spec;
    spec.url = location;
    spec.headers.Set(Value(std::string("User-Agent")), Value(UpnpUserAgent()));
    spec.timeoutSeconds = 15;
    DiscoveryToken token = token_;
    RouteNotifications notes = RouteNotifications::Quiet();
    notes.wrapSocket = [token](InterfacePtr<IStrmSocket> socket) {
      if (UpnpDiscovery* self = *token) self->localAddress_ = socket ? socket->GetLocalAddress() : PackedAddress();
      return socket;
    };
    auto received = std::make_shared<uint64_t>(0);
    HttpExchangeCallables callables;
    callables.uploadProgress = [](uint64_t) {};
    callables.requestSent = [] {};
    callables.responseHead = [token](ResponseHead head) {
      const DiscoveryToken live = token;
      UpnpDiscovery* self = *live;
      if (!self || head.status == 200) return;
      const uint32_t status = head.status;
      self->log_(1, [status] { return "got bad HTTP response code " + UIntToString(status); });
      self->AbandonFetch();
    };
    callables.bodyData = [token, received](std::string bytes, uint64_t) {
      const DiscoveryToken live = token;
      const std::shared_ptr<uint64_t> count = received;
      *count += bytes.size();
      UpnpDiscovery* self = *live;
      if (self && *count > kUpnpDescriptionLimit && self->pending_) {
        self->log_(1, [] { return std::string("HTTP reply overflow"); });
        self->AbandonFetch();
      }
      return bytes;
    };
    callables.completion = [token, location, wanted, sender](PropertyMap, std::string body, NetErrorCode code) {
      if (UpnpDiscovery* self = *token) self->OnDescription(body, code, location, wanted, sender);
    };
    pending_ = RunHttpRequest(std::move(route), std::move(spec), std::move(notes), [] {}, std::move(callables));
  }

  void AbandonFetch() {
    CancelPending();
    ScheduleStep();
  }

  void OnDescription(const std::string& body, NetErrorCode error, const std::string& location,
                     const std::vector<std::string>& wanted, const PackedAddress& sender) {
    pending_ = nullptr;
    if (error != 0) {
      log_(1, [error] { return "error retrieving command details via HTTP: " + NetErrorText(error); });
      return ScheduleStep();
    }
    log_(1, [body] { return "got reply:\r\n" + SanitizeControlChars(body, LineBreaks::Keep, kKeepTabs); });
    log_(1, [local = localAddress_] { return "local address: " + FormatEndpoint(local); });
    UpnpServiceChoice choice = ChooseUpnpService(body, location, wanted, sender);
    if (!choice.rejection.empty()) {
      log_(1, [line = std::move(choice.rejection)] { return line; });
      return ScheduleStep();
    }
    End(std::move(choice.controlUrl), localAddress_, std::move(choice.service), 0);
  }

  void CancelPending() {
    if (pending_) std::exchange(pending_, nullptr)();
  }
  void CloseSocket() {
    if (InterfacePtr<IMultiPointMessageSocket> socket = std::move(socket_)) {
      socket_ = nullptr;
      socket->SetUser(nullptr);
      socket->Close();
    }
  }
  // The discovery is destroyed, then the result called.
  void End(std::string controlUrl, PackedAddress localAddress, std::string service, NetErrorCode code) {
    UpnpDiscoveryResult result = std::move(result_);
    delete this;
    if (result) result(std::move(controlUrl), std::move(localAddress), std::move(service), code);
  }

  PortMapLogSink log_;
  UpnpDiscoveryResult result_;
  std::deque<UpnpSearchRecord> sends_;
  PackedAddress gateway_;
  std::map<std::string, std::vector<std::string>> targets_;
  InterfacePtr<IMultiPointMessageSocket> socket_;
  std::function<void()> pending_;
  bool writableRequested_ = false;
  std::deque<std::pair<PackedAddress, std::string>> replies_;
  PackedAddress localAddress_;
  DiscoveryToken token_;
};

}  // namespace

PortMapCancel StartUpnpDiscovery(const PackedAddress& gateway, PortMapLogSink log, UpnpDiscoveryResult result) {
  assert(OnNetworkMainThread());
  auto* discovery = new UpnpDiscovery(gateway, std::move(log), std::move(result));
  for (const UpnpSearchTarget& target : UpnpSearchTargets(gateway)) {
    discovery->AddSearchTarget(gateway, target.target, target.wanted);
  }
  DiscoveryToken token = discovery->Token();
  discovery->Open();
  return [token] {
    if (UpnpDiscovery* live = *token) delete live;
  };
}

}  // namespace bh
