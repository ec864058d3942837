#include "web/front/ports/Listener.h"

#include <algorithm>
#include <utility>

#include "core/app/Application.h"
#include "core/object/IChildList.h"
#include "core/object/IOwned.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceSlots.h"
#include "net/address/PackedAddress.h"
#include "net/http/HttpReplyHead.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/TcpListener.h"
#include "web/front/SiteFront.h"
#include "web/front/SiteLog.h"
#include "web/front/ports/CertificateChoice.h"
#include "web/front/ports/ConnectionIntake.h"
#include "web/front/ports/PortHooks.h"
#include "web/front/ports/PortKeys.h"

namespace bh::ports {

namespace {

const ClassRegistration kListenerRegistration(service::kPorts, kTypePort, MakeObject<Listener>);

constexpr size_t kOnionEntrySize = 34;

}  // namespace

std::string_view HostNameOfHostHeader(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close != std::string_view::npos) return host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

Listener::~Listener() {
  // Destroyed without being stopped: the handles go without being run.
  pending_ = nullptr;
  portMapping_ = nullptr;
  StopServer();
}

PropertyMap Listener::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void Listener::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunning), Value());
  PropertyObjectBase::Destroy(std::move(properties));
}

std::string Listener::Entry() { return GetRef(Value(kEntry)).GetString(); }

std::string Listener::EntryText() { return ListenEntryText(Entry()); }

IProp* Listener::OwnerProperties() { return CastTo<IProp>(GetOwner().Get()); }

std::string Listener::LocalAddress() { return server_ ? server_->GetLocalAddress() : std::string(); }

void Listener::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  PropertyObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kRunning)) return;
  const bool now = newValue.IsTrue();
  if (now == oldValue.IsTrue()) return;
  if (now) {
    Set(Value(kError), Value());
    if (auto pending = std::exchange(pending_, nullptr)) pending();
    Start();
  } else {
    Stop();
  }
}

void Listener::Stop() {
  if (server_) LogSiteLine("Stopped listening for TCP connections on " + EntryText());
  StopServer();
  if (auto mapping = std::exchange(portMapping_, nullptr)) mapping();
  if (auto pending = std::exchange(pending_, nullptr)) pending();
}

void Listener::StopServer() {
  if (InterfacePtr<IHTTPServerSocket> server = std::exchange(server_, nullptr)) server->Stop();
}

void Listener::Retry(uint64_t delayMs) {
  InterfacePtr<IObj> self(Identity());
  // The task holds the listener only while it waits; stopping cancels it.
  pending_ = PostAfterMilliseconds(static_cast<int64_t>(delayMs), [this, self] {
    pending_ = nullptr;
    Start();
  });
}

void Listener::Start() {
  if (auto pending = std::exchange(pending_, nullptr)) pending();
  if (ClockSteps() <= kSteadyClockSteps) {
    Retry(kClockWaitMs);
    return;
  }
  Set(Value(kStatus), Value());
  const std::string entry = Entry();
  if (entry.size() == kOnionEntrySize) {
    Set(Value(kError), Value());
    const uint16_t port = static_cast<uint16_t>((static_cast<uint8_t>(entry[32]) << 8) | static_cast<uint8_t>(entry[33]));
    InterfacePtr<IObj> self(Identity());
    pending_ = ListenOnion(
        GetRef(Value(kOnionKey)).GetString(), port,
        [this, self](std::string stage) { Set(Value(kStatus), Value(std::move(stage))); },
        [this, self](InterfacePtr<IListeningSocket> source, NetErrorCode code) {
          OnOnionListenDone(std::move(source), code);
        });
    return;
  }
  ListenResult listen = TcpListen(entry);
  if (!listen.listener) {
    const std::string text = NetErrorText(listen.code);
    const Value previous = Set(Value(kError), Value(text));
    if (previous.Type() != ValueType::String || previous.GetString() != text) {
      LogSiteLine("Failed to listen for TCP connections on " + EntryText() + " due to error: " + text);
    }
    Retry(kTcpRetryMs);
    return;
  }
  Set(Value(kError), Value());
  IProp* owner = OwnerProperties();
  if (IsLoopbackAddress(entry) || !owner || !owner->Get(Value(kUpnp)).IsTrue()) {
    if (auto mapping = std::exchange(portMapping_, nullptr)) mapping();
  } else if (!portMapping_) {
    portMapping_ = PortMapperStart(entry, kProtocolTcp);
  }
  OnListening(std::move(listen.listener));
}

void Listener::OnOnionListenDone(InterfacePtr<IListeningSocket> source, NetErrorCode code) {
  pending_ = nullptr;
  Set(Value(kStatus), Value());
  if (code != 0) {
    LogSiteLine("Failed to listen for Tor connections on " + EntryText() + " due to error: " + NetErrorText(code));
    Retry(kOnionRetryMs);
    return;
  }
  OnListening(std::move(source));
}

void Listener::OnListening(InterfacePtr<IListeningSocket> source) {
  const bool ssl = Get(Value(kSsl)).IsTrue();
  LogSiteLine(std::string(ssl ? "Listening for HTTPS connections on " : "Listening for HTTP connections on ") +
              EntryText());
  HttpWrapFunction prepare;
  if (ssl) {
    prepare = [entry = Entry()](InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
      return PrepareHttpsConnection(entry, std::move(socket), std::move(completion));
    };
  } else {
    prepare = PrepareHttpConnection;
  }
  InterfacePtr<IHTTPServerSocket> server = CreateHttpServer(std::move(source), std::move(prepare));
  StopServer();
  server_ = std::move(server);
  server_->SetUser(static_cast<IHTTPServerSocketUser*>(this));
}

void Listener::OnClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(Identity());
  server_ = nullptr;
  const std::string text = NetErrorText(code);
  LogSiteLine("Stopped listening for TCP connections on " + EntryText() + " due to socket error: " + text);
  Set(Value(kError), Value(text));
  Retry(kSocketFailureRetryMs);
}

void Listener::HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) {
  InterfacePtr<IObj> hold(Identity());
  if (IProp* owner = OwnerProperties()) {
    const Value count = owner->Get(Value(kReqProc));
    const int64_t before = count.IsInteger() ? count.ToInt64Or(0) : 0;
    owner->Set(Value(kReqProc), Value(static_cast<int64_t>(before + 1)));
  }
  const std::string_view hostName = HostNameOfHostHeader(head.host);
  const std::string entry = Entry();
  if (auto* sites = CastTo<IChildList>(GetSitesService().Get())) {
    const ObjectList children = sites->Data();
    for (const auto& child : children) {
      auto* site = CastTo<IProp>(child.Get());
      if (!site || !SiteNameMatches(site->GetRef(Value(kName)).GetString(), hostName)) continue;
      const StringList& entries = site->GetRef(Value(kListenEntries)).GetStringList();
      if (std::find(entries.begin(), entries.end(), entry) == entries.end()) continue;
      auto* receiver = CastTo<IHTTPServerSocketUser>(child.Get());
      if (!receiver) continue;
      receiver->HandleRequest(std::move(head), std::move(connection));
      return;
    }
  }
  HttpReplyHead reply;
  reply.status = 404;
  static constexpr std::string_view kBody = "not found";
  reply.contentLength = static_cast<int64_t>(kBody.size());
  connection->SendReply(std::move(reply), std::string(kBody));
  connection->FinishReply();
}

}  // namespace bh::ports
