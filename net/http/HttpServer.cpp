#include "net/http/HttpServer.h"

#include <cassert>
#include <utility>

#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/address/AddressGroupKey.h"
#include "net/http/HttpServerConnection.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/IHTTPRequestSocket.h"

namespace bh {

namespace {

void Raise(std::map<std::string, uint32_t>& counts, const std::string& key) { ++counts[key]; }

void Lower(std::map<std::string, uint32_t>& counts, const std::string& key) {
  const auto it = counts.find(key);
  if (it == counts.end()) return;
  if (--it->second == 0) counts.erase(it);
}

uint32_t CountOf(const std::map<std::string, uint32_t>& counts, const std::string& key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

InterfacePtr<IHTTPServerSocket> CreateHttpServer(InterfacePtr<IListeningSocket> listenSocket, HttpWrapFunction wrap) {
  assert(OnNetworkMainThread());
  auto* server = new RefCounted<HttpServer>(std::move(listenSocket), std::move(wrap));
  InterfacePtr<IHTTPServerSocket> result(static_cast<IHTTPServerSocket*>(server));
  if (server->listen_) {
    server->listenEvents_.Hold();
    server->listen_->SetUser(&server->listenEvents_);
  }
  return result;
}

HttpServer::HttpServer(InterfacePtr<IListeningSocket> listenSocket, HttpWrapFunction wrap)
    : listenEvents_(*this), listen_(std::move(listenSocket)), wrap_(std::move(wrap)) {}

HttpServer::~HttpServer() {
  // Connections hold the server, so none is left; only the listen socket.
  receiver_ = nullptr;
  CloseListenSocket();
}

void* HttpServer::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<IHTTPServerSocket*>(this);
  return ObjectImpl::Cast(id);
}

void* HttpServer::ListenEvents::Cast(InterfaceId id) {
  if (id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId) {
    return static_cast<IListeningSocketUser*>(this);
  }
  return nullptr;
}

PackedAddress HttpServer::GetLocalAddress() { return listen_ ? listen_->GetLocalAddress() : PackedAddress(); }
PackedAddress HttpServer::GetRemoteAddress() { return listen_ ? listen_->GetRemoteAddress() : PackedAddress(); }

void HttpServer::SetUser(IObj* user) { receiver_ = CastTo<IHTTPServerSocketUser>(user); }

uint32_t HttpServer::CountFor(const PackedAddress& clientAddress) const {
  return CountOf(perAddress_, WithPort(clientAddress, 0));
}

// ---- admission ----

bool HttpServer::Admit(const PackedAddress& address) {
  const uint64_t now = MonotonicMilliseconds();
  if (!rulesLoaded_ || now - ruleTimeMs_ > kRuleRefreshMs) {
    const HttpServerSettings& s = CurrentHttpServerSettings();
    const uint32_t shortCounts[4] = {s.maxRequestRateSameIp, s.maxRequestRateNarrow, s.maxRequestRateWide,
                                     s.maxRequestRate};
    const uint32_t longCounts[4] = {s.maxRequestRateBSameIp, s.maxRequestRateBNarrow, s.maxRequestRateBWide,
                                    s.maxRequestRateB};
    for (size_t i = 0; i < 4; ++i) {
      limiter_.Counter(i).SetRules({s.maxRequestRateMs, shortCounts[i], s.maxRequestRateBanMs},
                                   {s.maxRequestRateBMs, longCounts[i], s.maxRequestRateBBanMs});
    }
    rulesLoaded_ = true;
    ruleTimeMs_ = now;
    limiter_.Prune();
  }
  if (!limiter_.Check(address)) return false;
  limiter_.Add(address);
  return true;
}

void HttpServer::AcceptConnection(InterfacePtr<ISocket> socket) {
  if (!socket) return;
  InterfacePtr<IObj> hold(Self());
  const PackedAddress address = socket->GetRemoteAddress();
  const HttpServerSettings& settings = CurrentHttpServerSettings();
  // Every live connection is in connections_; the waiting ones are a part
  // of it and are not counted twice.
  if (address.empty() || !receiver_ || stopping_ || connections_.size() >= settings.maxConnections) {
    socket->Close();
    return;
  }
  const std::string key = WithPort(address, 0);
  if (CountOf(perAddress_, key) >= settings.maxConnectionsSameIp ||
      CountOf(perNarrow_, AddressGroupKeyNarrow(address)) >= settings.maxConnectionsNarrow ||
      CountOf(perWide_, AddressGroupKey(address)) >= settings.maxConnectionsWide || !Admit(address)) {
    socket->Close();
    return;
  }
  Raise(perAddress_, key);
  Raise(perNarrow_, AddressGroupKeyNarrow(address));
  Raise(perWide_, AddressGroupKey(address));
  AddConnection(std::move(socket), address, true);
}

InterfacePtr<HttpServerConnection> HttpServer::AddConnection(InterfacePtr<ISocket> socket,
                                                             const PackedAddress& address, bool accepted,
                                                             HttpServerConnection* previous) {
  InterfacePtr<HttpServerConnection> connection = HttpServerConnection::Create(
      *this, std::move(socket), accepted ? ConnectionOrigin::Accepted : ConnectionOrigin::KeptAlive, address);
  HttpServerConnection::ServerLinks& links = connection->links_;
  connections_.push_back(connection.Get());
  links.all = std::prev(connections_.end());
  waiting_.push_back(connection);
  links.waiting = std::prev(waiting_.end());
  links.inWaitingList = true;
  if (previous) connection->InheritTimerTask(*previous);
  connection->Start();
  return connection;
}

InterfacePtr<HttpServerConnection> HttpServer::HandOverConnection(InterfacePtr<IStrmSocket> stream,
                                                                  const PackedAddress& clientAddress,
                                                                  HttpServerConnection& previous) {
  // Every request on a kept-alive stream counts as an admission, so a
  // client cannot escape the rate limits by reusing one connection.
  if (!receiver_ || stopping_ || !Admit(clientAddress)) {
    LowerCounts(clientAddress);
    stream->Close();
    return nullptr;
  }
  if (IProp* properties = CastTo<IProp>(stream.Get())) {
    properties->Set(Value(httpprop::kReadSuspend), Value(int32_t(0)));
  }
  return AddConnection(InterfacePtr<ISocket>(stream), clientAddress, false, &previous);
}

void HttpServer::Dispatched(HttpServerConnection& connection) {
  HttpServerConnection::ServerLinks& links = connection.links_;
  if (!links.inWaitingList) return;
  links.inWaitingList = false;
  // Erasing drops the list's reference; the caller holds its own.
  waiting_.erase(links.waiting);
}

void HttpServer::Remove(HttpServerConnection& connection) {
  InterfacePtr<IObj> hold(Self());
  connections_.erase(connection.links_.all);
  connection.links_.all = connections_.end();
  Dispatched(connection);
  if (stopping_ && connections_.empty()) FinishGracefulStop();
}

void HttpServer::LowerCounts(const PackedAddress& clientAddress) {
  Lower(perAddress_, WithPort(clientAddress, 0));
  Lower(perNarrow_, AddressGroupKeyNarrow(clientAddress));
  Lower(perWide_, AddressGroupKey(clientAddress));
}

// ---- stopping ----

void HttpServer::CloseListenSocket() {
  // Callers hold the server: the hold may be its last other reference.
  InterfacePtr<IObj> hold = listenEvents_.TakeHold();
  if (!listen_) return;
  InterfacePtr<IListeningSocket> listen = std::move(listen_);
  listen_ = nullptr;
  listen->SetUser(nullptr);
  listen->Close();
}

void HttpServer::TerminateAll(bool waitingOnly) {
  // Each Terminate unlinks its connection, so the loop ends; the bound
  // guards against a connection that failed to.
  for (size_t left = waitingOnly ? waiting_.size() : connections_.size(); left > 0; --left) {
    InterfacePtr<HttpServerConnection> connection;
    if (waitingOnly) {
      if (waiting_.empty()) break;
      connection = waiting_.front();
    } else {
      if (connections_.empty()) break;
      connection = InterfacePtr<HttpServerConnection>(static_cast<IHTTPRequestSocket*>(connections_.front()));
    }
    connection->Terminate(0);
  }
}

void HttpServer::Stop() {
  InterfacePtr<IObj> hold(Self());
  receiver_ = nullptr;
  stopping_ = false;
  CloseListenSocket();
  TerminateAll(false);
}

void HttpServer::StopWaiting() {
  InterfacePtr<IObj> hold(Self());
  receiver_ = nullptr;
  CloseListenSocket();
  TerminateAll(true);
}

void HttpServer::StopGracefully() {
  InterfacePtr<IObj> hold(Self());
  stopping_ = true;
  CloseListenSocket();
  if (connections_.empty()) FinishGracefulStop();
}

void HttpServer::FinishGracefulStop() {
  stopping_ = false;
  IHTTPServerSocketUser* receiver = std::exchange(receiver_, nullptr);
  CloseListenSocket();
  TerminateAll(false);
  if (receiver) receiver->OnClosed(0);
}

void HttpServer::OnListenClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  InterfacePtr<IObj> listening = listenEvents_.TakeHold();
  IHTTPServerSocketUser* receiver = std::exchange(receiver_, nullptr);
  CloseListenSocket();
  TerminateAll(false);
  if (receiver) receiver->OnClosed(code);
}

// ---- properties: the listen socket's ----

Value HttpServer::Get(const Value& key) {
  IProp* properties = listen_ ? CastTo<IProp>(listen_.Get()) : nullptr;
  return properties ? properties->Get(key) : Value();
}

const Value& HttpServer::GetRef(const Value& key) {
  static const Value empty;
  IProp* properties = listen_ ? CastTo<IProp>(listen_.Get()) : nullptr;
  return properties ? properties->GetRef(key) : empty;
}

void HttpServer::ForEach(uint32_t argument, const Visitor& visitor) {
  if (IProp* properties = listen_ ? CastTo<IProp>(listen_.Get()) : nullptr) properties->ForEach(argument, visitor);
}

Value HttpServer::Set(const Value& key, Value value) {
  IProp* properties = listen_ ? CastTo<IProp>(listen_.Get()) : nullptr;
  return properties ? properties->Set(key, std::move(value)) : Value();
}

}  // namespace bh
