#include "net/upc/UdpPortMux.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/socket/UdpSocket.h"

namespace bh {

InterfacePtr<UdpPortMux> CreateUdpPortMux(InterfacePtr<IMultiPointMessageSocket> socket) {
  // The port carries the transport's bulk traffic: its sends leave in
  // batches and its receives may come coalesced.
  if (auto* udp = CastTo<UdpSocket>(socket.Get())) udp->SetBatching(true);
  auto* made = new RefCounted<UdpPortMux>(std::move(socket));
  InterfacePtr<UdpPortMux> mux(static_cast<ISocket*>(made));
  if (made->socket_) made->socket_->SetUser(static_cast<IMultiPointMessageSocketUser*>(made));
  return mux;
}

UdpPortMux::UdpPortMux(InterfacePtr<IMultiPointMessageSocket> socket) : socket_(std::move(socket)) {}

UdpPortMux::~UdpPortMux() {
  if (socket_) {
    owner_ = nullptr;
    InterfacePtr<IMultiPointMessageSocket> socket = std::move(socket_);
    socket->SetUser(nullptr);
    socket->Close();
    DropAllClients(kClosedCode);
  }
}

void* UdpPortMux::Cast(InterfaceId id) {
  if (id == kId) return this;
  if (id == IObj::kId) return static_cast<IObj*>(static_cast<ISocket*>(this));
  return ObjectImpl::Cast(id);
}

Value UdpPortMux::Get(const Value& key) {
  IProp* props = socket_ ? CastTo<IProp>(socket_.Get()) : nullptr;
  return props ? props->Get(key) : Value();
}

const Value& UdpPortMux::GetRef(const Value& key) {
  IProp* props = socket_ ? CastTo<IProp>(socket_.Get()) : nullptr;
  return props ? props->GetRef(key) : PropertyMap::EmptyValue();
}

void UdpPortMux::ForEach(uint32_t argument, const Visitor& visitor) {
  if (IProp* props = socket_ ? CastTo<IProp>(socket_.Get()) : nullptr) props->ForEach(argument, visitor);
}

Value UdpPortMux::Set(const Value& key, Value value) {
  IProp* props = socket_ ? CastTo<IProp>(socket_.Get()) : nullptr;
  return props ? props->Set(key, std::move(value)) : Value();
}

PackedAddress UdpPortMux::GetLocalAddress() { return socket_ ? socket_->GetLocalAddress() : PackedAddress(); }

void UdpPortMux::InsertByPriority(EntryList& list, IUdpPortClient* client, uint32_t priority) {
  auto at = std::find_if(list.begin(), list.end(), [priority](const Entry& e) { return e.priority >= priority; });
  list.insert(at, Entry{priority, client});
}

void UdpPortMux::AddClient(IUdpPortClient* client, uint32_t priority) {
  InsertByPriority(generic_, client, priority);
  auto it = std::find_if(generic_.begin(), generic_.end(), [client](const Entry& e) { return e.client == client; });
  genericIndex_[client] = it;
  RequestWritable(client);
}

void UdpPortMux::AddPeerClient(IUdpPortClient* client, const PackedAddress& key, uint32_t priority) {
  InsertByPriority(peerGroups_[key], client, priority);
  peerIndex_[client] = key;
  RequestWritable(client);
}

void UdpPortMux::Unqueue(IUdpPortClient* client) {
  if (queued_.erase(client) == 0) return;
  writableQueue_.erase(std::find(writableQueue_.begin(), writableQueue_.end(), client));
}

void UdpPortMux::RemoveClient(IUdpPortClient* client) {
  Unqueue(client);
  if (auto peer = peerIndex_.find(client); peer != peerIndex_.end()) {
    auto group = peerGroups_.find(peer->second);
    if (group != peerGroups_.end()) {
      group->second.remove_if([client](const Entry& e) { return e.client == client; });
      if (group->second.empty()) peerGroups_.erase(group);
    }
    peerIndex_.erase(peer);
    return;
  }
  if (auto it = genericIndex_.find(client); it != genericIndex_.end()) {
    generic_.erase(it->second);
    genericIndex_.erase(it);
  }
}

uint32_t UdpPortMux::ClientCount() const { return uint32_t(generic_.size() + peerGroups_.size()); }

std::string UdpPortMux::SendTo(IUdpPortClient* client, const PackedAddress& to, std::string&& data) {
  if (!socket_) return {};
  const bool queueEmpty = writableQueue_.empty();
  if (queueEmpty || writableQueue_.front() == client) {
    std::string rest = socket_->SendTo(to, std::move(data));
    blocked_ = !rest.empty();
    if (!queueEmpty) {
      walkSent_ = true;
      if (rest.empty()) {
        writableQueue_.pop_front();
        queued_.erase(client);
      }
      return rest;
    }
    if (rest.empty()) return rest;
    data = std::move(rest);
  }
  if (queued_.insert(client).second) writableQueue_.push_back(client);
  return std::move(data);
}

void UdpPortMux::RequestWritable(IUdpPortClient* client) {
  if (!socket_) return;
  if (writableQueue_.empty()) socket_->RequestWritable();
  if (queued_.insert(client).second) writableQueue_.push_back(client);
}

std::string UdpPortMux::OnMessage(const PackedAddress& from, std::string&& data) {
  InterfacePtr<IObj> hold(static_cast<ISocket*>(this));
  std::string rest = std::move(data);
  // The chain is copied first because a client may leave while it is
  // offered the datagram; a port usually has a client or two, which the
  // inline room holds without an allocation per datagram.
  std::array<IUdpPortClient*, 8> room;
  std::vector<IUdpPortClient*> more;
  size_t count = 0;
  auto add = [&](IUdpPortClient* client) {
    if (count < room.size()) {
      room[count] = client;
    } else {
      if (more.empty()) more.assign(room.begin(), room.end());
      more.push_back(client);
    }
    ++count;
  };
  const auto group = peerGroups_.find(from);
  if (group != peerGroups_.end()) {
    for (const Entry& e : group->second) add(e.client);
  }
  const size_t peers = count;
  for (const Entry& e : generic_) add(e.client);
  IUdpPortClient* const* chain = more.empty() ? room.data() : more.data();
  for (size_t i = 0; i < count; ++i) {
    // A client that left during an earlier call is not offered the rest.
    const bool still = i < peers ? peerIndex_.count(chain[i]) != 0 : genericIndex_.count(chain[i]) != 0;
    if (!still) continue;
    rest = chain[i]->OnDatagram(from, std::move(rest));
    if (rest.empty()) return rest;
  }
  return rest;
}

void UdpPortMux::OnWritable() {
  if (writableQueue_.empty()) return;
  InterfacePtr<IObj> hold(static_cast<ISocket*>(this));
  // Bounded: each turn either removes a client or stops.
  for (size_t turns = 0; !writableQueue_.empty() && turns < 1u << 20; ++turns) {
    IUdpPortClient* client = writableQueue_.front();
    walkSent_ = false;
    blocked_ = false;
    client->OnWritable();
    if (writableQueue_.empty()) break;
    if (!walkSent_ && writableQueue_.front() == client) {
      writableQueue_.pop_front();
      queued_.erase(client);
      if (writableQueue_.empty()) break;
    }
    if (blocked_) {
      if (socket_) socket_->RequestWritable();
      break;
    }
  }
}

void UdpPortMux::DropAllClients(NetErrorCode code) {
  writableQueue_.clear();
  queued_.clear();
  while (!generic_.empty()) {
    IUdpPortClient* client = generic_.front().client;
    genericIndex_.erase(client);
    generic_.pop_front();
    client->OnError(code);
  }
  while (!peerGroups_.empty()) {
    auto group = peerGroups_.begin();
    if (group->second.empty()) {
      peerGroups_.erase(group);
      continue;
    }
    IUdpPortClient* client = group->second.front().client;
    group->second.pop_front();
    peerIndex_.erase(client);
    if (group->second.empty()) peerGroups_.erase(group);
    client->OnError(code);
  }
  writableQueue_.clear();
  queued_.clear();
}

void UdpPortMux::OnClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(static_cast<ISocket*>(this));
  if (socket_) socket_->SetUser(nullptr);
  socket_ = nullptr;
  ISocketUser* owner = std::exchange(owner_, nullptr);
  DropAllClients(code);
  if (owner) owner->OnClosed(code);
}

void UdpPortMux::Close() {
  if (!socket_) return;
  InterfacePtr<IObj> hold(static_cast<ISocket*>(this));
  owner_ = nullptr;
  InterfacePtr<IMultiPointMessageSocket> socket = std::move(socket_);
  socket->SetUser(nullptr);
  socket->Close();
  socket = nullptr;
  DropAllClients(kClosedCode);
}

}  // namespace bh
