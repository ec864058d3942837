#pragma once
// One UDP socket shared by several clients. Peer clients are registered under
// the packed address of one remote endpoint and are offered that endpoint's
// datagrams first; generic clients (ordered by priority, lower first, newest
// first among equals) are offered what no peer client consumed. A datagram
// goes along the chain until a client returns it empty. Sends take turns: a
// client that sends while others wait for OnWritable is queued behind them.
//
// Main thread only. The mux holds the socket (its only owning reference) and
// no reference on its clients: clients remove themselves before they go. The
// views (UdpPortViews.h) hold the references on the mux. While it calls out
// of a walk the mux holds a reference on itself, and every step re-checks
// that the client it is about to call is still registered.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IMessageSocket.h"

namespace bh {

// What the mux calls on a client.
class IUdpPortClient {
 public:
  // The socket failed or the mux closed (10052); the client is no longer
  // registered when it hears this.
  virtual void OnError(NetErrorCode code) = 0;
  virtual void OnWritable() = 0;
  // Returns the part not consumed: the data itself when not wanted.
  virtual std::string OnDatagram(const PackedAddress& from, std::string&& data) = 0;

 protected:
  ~IUdpPortClient() = default;
};

class UdpPortMux : public ObjectImpl<ObjectImplRoot, ISocket, IMultiPointMessageSocketUser, IProp> {
 public:
  static constexpr InterfaceId kId = 0xB6B515DEu;  // "IUdpPortMux"
  static constexpr NetErrorCode kClosedCode = 10052;

  void* Cast(InterfaceId id) override;

  // ISocket. The user (optional) hears only OnClosed, when the socket fails.
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { owner_ = user ? CastTo<ISocketUser>(user) : nullptr; }
  ISocketUser* GetUser() override { return owner_; }
  void Close() override;

  void AddClient(IUdpPortClient* client, uint32_t priority);
  void AddPeerClient(IUdpPortClient* client, const PackedAddress& key, uint32_t priority);
  void RemoveClient(IUdpPortClient* client);
  // Generic clients plus peer keys.
  uint32_t ClientCount() const;
  // The unsent remainder: empty when sent (or dropped by the socket).
  std::string SendTo(IUdpPortClient* client, const PackedAddress& to, std::string&& data);
  void RequestWritable(IUdpPortClient* client);
  bool HasSocket() const { return socket_ != nullptr; }

  // Properties are the socket's: each call passes through to it. Without a
  // socket (or one without properties) there are none.
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // The socket's user face.
  void OnClosed(NetErrorCode code) override;
  std::string OnMessage(const PackedAddress& from, std::string&& data) override;
  void OnWritable() override;

 protected:
  explicit UdpPortMux(InterfacePtr<IMultiPointMessageSocket> socket);
  ~UdpPortMux() override;

 private:
  friend InterfacePtr<UdpPortMux> CreateUdpPortMux(InterfacePtr<IMultiPointMessageSocket> socket);
  struct Entry {
    uint32_t priority;
    IUdpPortClient* client;
  };
  using EntryList = std::list<Entry>;
  static void InsertByPriority(EntryList& list, IUdpPortClient* client, uint32_t priority);
  void Unqueue(IUdpPortClient* client);
  // Tells every client the code, unregistering each first.
  void DropAllClients(NetErrorCode code);
  bool IsRegistered(IUdpPortClient* client) const {
    return genericIndex_.count(client) != 0 || peerIndex_.count(client) != 0;
  }

  EntryList generic_;
  std::map<IUdpPortClient*, EntryList::iterator> genericIndex_;
  std::map<std::string, EntryList> peerGroups_;
  std::map<IUdpPortClient*, std::string> peerIndex_;
  std::deque<IUdpPortClient*> writableQueue_;
  std::set<IUdpPortClient*> queued_;
  bool walkSent_ = false;
  bool blocked_ = false;
  ISocketUser* owner_ = nullptr;
  InterfacePtr<IMultiPointMessageSocket> socket_;
};

// Takes over the caller's reference to the socket and becomes its user.
InterfacePtr<UdpPortMux> CreateUdpPortMux(InterfacePtr<IMultiPointMessageSocket> socket);

}  // namespace bh
