#pragma once
// Puts a datagram socket under the bandwidth throttles and traffic meters.
// ThrottledMsgAdapter wraps a connected socket (IMessageSocket);
// ThrottledMultiPointMsgAdapter wraps an unconnected one
// (IMultiPointMessageSocket), whose messages each carry their peer. Both
// present IMsgSocket to their user.
//
// Three consumers: the incoming one, charged with what the user reports
// received; the budgeted one, which sends the answers the user's incoming
// budget pays for and is polled with a higher weight; and the bulk one.
// Messages the socket hands back wait in a queue and go first; while any
// wait, every outgoing grant is handed back with the pause bit. Main thread
// only.
#include <cstdint>
#include <deque>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IMessageSocket.h"
#include "net/throttle/AdapterConsumer.h"
#include "net/socket/IMsgSocket.h"

namespace bh {

// Main thread. `socket` is cast to the datagram socket of the class; when
// it is none, the adapter has no inner socket. Otherwise the adapter
// becomes its user.
InterfacePtr<IMsgSocket> CreateThrottledMsgAdapter(IObj* socket);
InterfacePtr<IMsgSocket> CreateThrottledMultiPointMsgAdapter(IObj* socket);

class ThrottledMsgAdapter : public ObjectImpl<ObjectImplRoot, IMsgSocket, IProp>, private AdapterConsumer::Owner {
 public:
  // The budgeted consumer's weight is raised by this much.
  static constexpr uint32_t kBudgetedWeightBonus = 1000;
  // The budget of budgeted grants while incoming traffic is not throttled.
  static constexpr uint32_t kUnthrottledBudget = 100000000;

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;

  // IMsgSocket
  void RequestBulkSend() override;
  void RequestBudgetedSend() override;
  void RefundIncoming(uint32_t bytes) override;
  void AddIncoming(uint32_t bytes) override;

  // IProp: the limited indicators and the consumer properties (the `out`
  // keys set both outgoing consumers); every other key is the inner
  // socket's.
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  AdapterConsumer& Incoming() noexcept { return incoming_; }
  AdapterConsumer& Budgeted() noexcept { return budgeted_; }
  AdapterConsumer& Bulk() noexcept { return bulk_; }
  bool IsOpen() const noexcept { return static_cast<bool>(inner_); }
  size_t QueuedMessages() const noexcept { return queue_.size(); }
  uint32_t SendBudget() const noexcept { return sendBudget_; }
  uint32_t IncomingCharge() const noexcept { return incomingCharge_; }
  bool IsBulkRequested() const noexcept { return bulkRequested_; }
  bool IsBudgetedSendRequested() const noexcept { return budgetedRequested_; }

 protected:
  enum class Kind : uint8_t { Connected, MultiPoint };

  explicit ThrottledMsgAdapter(Kind kind);
  ~ThrottledMsgAdapter();

 private:
  friend InterfacePtr<IMsgSocket> CreateThrottledMsgAdapter(IObj*);
  friend InterfacePtr<IMsgSocket> CreateThrottledMultiPointMsgAdapter(IObj*);

  // Takes `socket` as the inner socket when it is of the adapter's kind.
  void Attach(IObj* socket);

  // The adapter as the user of a connected socket. Counts nothing: the
  // adapter holds the socket, not the other way round.
  class ConnectedLink final : public IMessageSocketUser {
   public:
    explicit ConnectedLink(ThrottledMsgAdapter& adapter) : adapter_(adapter) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override { adapter_.OnInnerClosed(code); }
    std::string OnMessage(std::string&& bytes) override { return adapter_.OnInnerMessage({}, std::move(bytes)); }
    void OnWritable() override { adapter_.OnInnerWritable(); }

   private:
    ThrottledMsgAdapter& adapter_;
  };

  class MultiPointLink final : public IMultiPointMessageSocketUser {
   public:
    explicit MultiPointLink(ThrottledMsgAdapter& adapter) : adapter_(adapter) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override { adapter_.OnInnerClosed(code); }
    std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override {
      return adapter_.OnInnerMessage(sender, std::move(bytes));
    }
    void OnWritable() override { adapter_.OnInnerWritable(); }

   private:
    ThrottledMsgAdapter& adapter_;
  };

  void OnInnerClosed(NetErrorCode code);
  std::string OnInnerMessage(const PackedAddress& peer, std::string&& bytes);
  void OnInnerWritable();
  // Sends or queues each message; answers their total length.
  uint32_t SendMessages(DatagramList&& messages);
  std::string SendToInner(const PackedAddress& peer, std::string&& bytes);
  void RequestInnerWritable();
  void DropInner();
  void ClearTraffic();
  IProp* InnerProperties() const;
  IObj* Self() { return ObjectImplRoot::Identity(); }

  // AdapterConsumer::Owner
  uint32_t ConsumerPending(AdapterConsumer& consumer, uint32_t& pending) override;
  bool ConsumerCanMove(AdapterConsumer& consumer) override;
  AdapterConsumer::GrantOutcome ConsumerGrant(AdapterConsumer& consumer, uint32_t allowance, uint32_t now) override;
  void ConsumerRekick(AdapterConsumer& consumer) override;
  bool ConsumerOutlivesGrant() override;
  IObj* ConsumerHolder() override { return Self(); }

  AdapterConsumer::GrantOutcome GrantIncoming(uint32_t allowance);
  AdapterConsumer::GrantOutcome GrantOutgoing(AdapterConsumer& consumer, uint32_t allowance);

  const Kind kind_;
  AdapterConsumer incoming_;
  AdapterConsumer budgeted_;
  AdapterConsumer bulk_;
  ConnectedLink connectedLink_;
  MultiPointLink multiPointLink_;
  // One of the two views is set while the socket is held.
  InterfacePtr<IObj> inner_;
  IMessageSocket* connected_ = nullptr;
  IMultiPointMessageSocket* multiPoint_ = nullptr;
  IMsgSocketUser* user_ = nullptr;
  bool bulkRequested_ = false;
  bool budgetedRequested_ = false;
  std::deque<Datagram> queue_;
  uint32_t sendBudget_ = 0;
  uint32_t incomingCharge_ = 0;
};

// The unconnected form: every message carries its peer.
class ThrottledMultiPointMsgAdapter : public ThrottledMsgAdapter {
 protected:
  ThrottledMultiPointMsgAdapter() : ThrottledMsgAdapter(Kind::MultiPoint) {}
};

class ThrottledConnectedMsgAdapter : public ThrottledMsgAdapter {
 protected:
  ThrottledConnectedMsgAdapter() : ThrottledMsgAdapter(Kind::Connected) {}
};

}  // namespace bh
