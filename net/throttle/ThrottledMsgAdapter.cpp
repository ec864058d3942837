#include "net/throttle/ThrottledMsgAdapter.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/throttle/ConsumerProperties.h"

namespace bh {
namespace {

using Outcome = AdapterConsumer::GrantOutcome;
using AfterGrant = AdapterConsumer::AfterGrant;
using Clearance = AdapterConsumer::Clearance;

uint32_t NowMs() { return uint32_t(MonotonicMilliseconds()); }

uint32_t SaturatingSub(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

}  // namespace

InterfacePtr<IMsgSocket> CreateThrottledMsgAdapter(IObj* socket) {
  assert(OnNetworkMainThread());
  auto* adapter = new RefCounted<ThrottledConnectedMsgAdapter>();
  InterfacePtr<IMsgSocket> result(static_cast<IMsgSocket*>(adapter));
  static_cast<ThrottledMsgAdapter*>(adapter)->Attach(socket);
  return result;
}

InterfacePtr<IMsgSocket> CreateThrottledMultiPointMsgAdapter(IObj* socket) {
  auto* adapter = new RefCounted<ThrottledMultiPointMsgAdapter>();
  InterfacePtr<IMsgSocket> result(static_cast<IMsgSocket*>(adapter));
  static_cast<ThrottledMsgAdapter*>(adapter)->Attach(socket);
  return result;
}

ThrottledMsgAdapter::ThrottledMsgAdapter(Kind kind)
    : kind_(kind),
      incoming_(*this, AdapterConsumer::MeterBooking::PerGrant),
      budgeted_(*this, AdapterConsumer::MeterBooking::PerGrant),
      bulk_(*this, AdapterConsumer::MeterBooking::PerGrant),
      connectedLink_(*this),
      multiPointLink_(*this) {
  budgeted_.SetWeightBonus(kBudgetedWeightBonus);
}

ThrottledMsgAdapter::~ThrottledMsgAdapter() {
  queue_.clear();
  DropInner();
  // Leaves the throttles, so that none polls a consumer that is gone.
  incoming_.Reset();
  budgeted_.Reset();
  bulk_.Reset();
}

void ThrottledMsgAdapter::Attach(IObj* socket) {
  IObj* identity = IdentityOf(socket);
  if (!identity) return;
  if (kind_ == Kind::Connected) {
    connected_ = CastTo<IMessageSocket>(identity);
    if (!connected_) return;
    inner_ = InterfacePtr<IObj>(identity);
    connected_->SetUser(&connectedLink_);
  } else {
    multiPoint_ = CastTo<IMultiPointMessageSocket>(identity);
    if (!multiPoint_) return;
    inner_ = InterfacePtr<IObj>(identity);
    multiPoint_->SetUser(&multiPointLink_);
  }
}

void* ThrottledMsgAdapter::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IMsgSocket*>(this));
  return ObjectImpl::Cast(id);
}

void* ThrottledMsgAdapter::ConnectedLink::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IMessageSocketUser::kId || id == IObj::kId) {
    return static_cast<IMessageSocketUser*>(this);
  }
  return nullptr;
}

void* ThrottledMsgAdapter::MultiPointLink::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IMultiPointMessageSocketUser::kId || id == IObj::kId) {
    return static_cast<IMultiPointMessageSocketUser*>(this);
  }
  return nullptr;
}

PackedAddress ThrottledMsgAdapter::GetLocalAddress() {
  if (connected_) return connected_->GetLocalAddress();
  return multiPoint_ ? multiPoint_->GetLocalAddress() : PackedAddress();
}

PackedAddress ThrottledMsgAdapter::GetRemoteAddress() {
  if (connected_) return connected_->GetRemoteAddress();
  return multiPoint_ ? multiPoint_->GetRemoteAddress() : PackedAddress();
}

void ThrottledMsgAdapter::SetUser(IObj* user) {
  IMsgSocketUser* next = CastTo<IMsgSocketUser>(user);
  if (next != user_) user_ = next;
}

void ThrottledMsgAdapter::DropInner() {
  if (!inner_) return;
  InterfacePtr<IObj> inner = std::move(inner_);
  inner_ = nullptr;
  ISocket* socket = connected_ ? static_cast<ISocket*>(connected_) : static_cast<ISocket*>(multiPoint_);
  connected_ = nullptr;
  multiPoint_ = nullptr;
  socket->Close();
}

void ThrottledMsgAdapter::ClearTraffic() {
  queue_.clear();
  bulkRequested_ = false;
  budgetedRequested_ = false;
  sendBudget_ = 0;
  incomingCharge_ = 0;
}

void ThrottledMsgAdapter::Close() {
  DropInner();
  user_ = nullptr;
  incoming_.Reset();
  budgeted_.Reset();
  bulk_.Reset();
  ClearTraffic();
}

void ThrottledMsgAdapter::OnInnerClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  // It ended by itself: dropped, not closed again.
  InterfacePtr<IObj> inner = std::move(inner_);
  inner_ = nullptr;
  connected_ = nullptr;
  multiPoint_ = nullptr;
  IMsgSocketUser* user = std::exchange(user_, nullptr);
  incoming_.Reset();
  budgeted_.Reset();
  bulk_.Reset();
  ClearTraffic();
  if (user) user->OnClosed(code);
}

std::string ThrottledMsgAdapter::OnInnerMessage(const PackedAddress& peer, std::string&& bytes) {
  if (!user_) return {};
  InterfacePtr<IObj> hold(Self());
  return user_->OnMessage(peer, std::move(bytes));
}

void ThrottledMsgAdapter::RequestBulkSend() {
  if (bulk_.Ask() == Clearance::Later) return;
  bulkRequested_ = true;
  RequestInnerWritable();
}

void ThrottledMsgAdapter::RequestBudgetedSend() {
  // Budgeted messages answer incoming traffic: while incoming grants are
  // pending, the next one offers the user its bytes and then starts them.
  if (incoming_.Ask() == Clearance::Later) return;
  if (budgeted_.Ask() == Clearance::Later) return;
  budgetedRequested_ = true;
  RequestInnerWritable();
}

void ThrottledMsgAdapter::RefundIncoming(uint32_t bytes) {
  if (IProducer* throttle = incoming_.Throttle()) throttle->Refund(bytes);
}

void ThrottledMsgAdapter::AddIncoming(uint32_t bytes) {
  // Without a throttle that limits, received bytes are not charged.
  if (incoming_.IsWaiting() || incoming_.Ask() == Clearance::Later) incomingCharge_ += bytes;
}

std::string ThrottledMsgAdapter::SendToInner(const PackedAddress& peer, std::string&& bytes) {
  if (connected_) return connected_->Send(std::move(bytes));
  if (multiPoint_) return multiPoint_->SendTo(peer, std::move(bytes));
  return std::move(bytes);
}

void ThrottledMsgAdapter::RequestInnerWritable() {
  if (connected_) {
    connected_->RequestWritable();
  } else if (multiPoint_) {
    multiPoint_->RequestWritable();
  }
}

uint32_t ThrottledMsgAdapter::SendMessages(DatagramList&& messages) {
  uint64_t total = 0;
  for (Datagram& message : messages) {
    total += message.bytes.size();
    // Order is kept: once one waits, the rest queue behind it.
    if (queue_.empty()) message.bytes = SendToInner(message.peer, std::move(message.bytes));
    if (!message.bytes.empty()) queue_.push_back(std::move(message));
  }
  return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void ThrottledMsgAdapter::OnInnerWritable() {
  InterfacePtr<IObj> hold(Self());
  if (!queue_.empty()) {
    Datagram& front = queue_.front();
    std::string rest = SendToInner(front.peer, std::move(front.bytes));
    if (!rest.empty()) {
      front.bytes = std::move(rest);
    } else {
      queue_.pop_front();
      RequestInnerWritable();
    }
    return;
  }
  if (!user_) return;
  if (budgetedRequested_) {
    if (budgeted_.Ask() == Clearance::Later) {
      budgetedRequested_ = false;
      return;
    }
    // Only a throttle that limits hands out incoming grants and with them
    // a budget; under any other the budget would stay 0 for good.
    const uint32_t budget = std::exchange(sendBudget_, 0);
    BudgetedMessages taken = user_->TakeBudgetedMessages(incoming_.IsThrottled() ? budget : kNoLimit, kNoLimit);
    if (IProducer* throttle = incoming_.Throttle(); throttle && budget > taken.budgetUsed) {
      throttle->Refund(budget - taken.budgetUsed);
    }
    if (!taken.messages.empty()) {
      SendMessages(std::move(taken.messages));
      if (queue_.empty()) RequestInnerWritable();
      return;
    }
    budgetedRequested_ = false;
  }
  if (bulkRequested_ && user_) {
    if (bulk_.Ask() == Clearance::Later) {
      bulkRequested_ = false;
      return;
    }
    DatagramList messages = user_->TakeBulkMessages(kNoLimit);
    if (messages.empty()) {
      bulkRequested_ = false;
      return;
    }
    SendMessages(std::move(messages));
    if (queue_.empty()) RequestInnerWritable();
  }
}

uint32_t ThrottledMsgAdapter::ConsumerPending(AdapterConsumer& consumer, uint32_t& pending) {
  if (!user_) {
    pending = &consumer == &incoming_ ? incomingCharge_ : 0;
  } else if (&consumer == &incoming_) {
    pending = user_->IncomingWanted() + incomingCharge_;
  } else if (&consumer == &budgeted_) {
    pending = user_->PendingBudgetedBytes(sendBudget_);
  } else {
    pending = user_->PendingBulkBytes();
  }
  return IConsumer::kDemandRequest;
}

bool ThrottledMsgAdapter::ConsumerCanMove(AdapterConsumer&) { return user_ && inner_; }

AdapterConsumer::GrantOutcome ThrottledMsgAdapter::ConsumerGrant(AdapterConsumer& consumer, uint32_t allowance,
                                                                uint32_t) {
  return &consumer == &incoming_ ? GrantIncoming(allowance) : GrantOutgoing(consumer, allowance);
}

AdapterConsumer::GrantOutcome ThrottledMsgAdapter::GrantIncoming(uint32_t allowance) {
  AdapterConsumer& consumer = incoming_;
  uint32_t total = allowance + consumer.carry;
  consumer.carry = 0;
  uint32_t returned = 0;
  uint32_t used = allowance;
  if (total <= incomingCharge_) {
    // Paying for what already came in. A charge left over shrinks by a
    // sixth and 10 bytes, so an old debt does not hold the user forever.
    incomingCharge_ -= total;
    if (incomingCharge_ != 0) {
      const uint32_t cut = incomingCharge_ / 6 + 10;
      incomingCharge_ = cut >= incomingCharge_ ? 0 : incomingCharge_ - cut;
    }
  } else {
    total -= incomingCharge_;
    incomingCharge_ = 0;
    const uint32_t wanted = user_->IncomingWanted();
    sendBudget_ = std::min(user_->AcceptIncoming(total), total);
    total -= sendBudget_;
    consumer.carry = std::min(SaturatingSub(wanted, sendBudget_), total);
    returned = total - consumer.carry;
    if (sendBudget_ != 0 && budgeted_.Ask() == Clearance::Unlimited) {
      budgetedRequested_ = true;
      RequestInnerWritable();
    }
    if (allowance >= returned) {
      used = allowance - returned;
    } else {
      used = 0;
      returned = allowance;
    }
  }
  const AfterGrant after = returned == 0 && consumer.Throttle() ? AfterGrant::Wait : AfterGrant::Stop;
  return Outcome{used, returned, after};
}

AdapterConsumer::GrantOutcome ThrottledMsgAdapter::GrantOutgoing(AdapterConsumer& consumer, uint32_t allowance) {
  const uint32_t carried = consumer.carry;
  consumer.carry = 0;
  // Messages still wait in the socket: the socket is blocked.
  if (!queue_.empty()) return Outcome{0, allowance, AfterGrant::Blocked};
  const uint32_t limit = carried + allowance;
  uint32_t waiting = 0;
  DatagramList messages;
  if (&consumer == &budgeted_) {
    uint32_t budget = std::exchange(sendBudget_, 0);
    if (!incoming_.IsThrottled()) budget = kUnthrottledBudget;
    waiting = user_->PendingBudgetedBytes(budget);
    BudgetedMessages taken = user_->TakeBudgetedMessages(budget, limit);
    if (IProducer* throttle = incoming_.Throttle(); throttle && budget > taken.budgetUsed) {
      throttle->Refund(budget - taken.budgetUsed);
    }
    messages = std::move(taken.messages);
  } else {
    waiting = user_->PendingBulkBytes();
    messages = user_->TakeBulkMessages(limit);
  }
  const uint32_t sent = SendMessages(std::move(messages));
  uint32_t used = allowance;
  uint32_t returned = 0;
  if (limit < waiting) {
    consumer.carry = SaturatingSub(limit, sent);
  } else {
    consumer.carry = SaturatingSub(waiting, sent);
    const uint32_t unneeded = limit - waiting;
    if (allowance < unneeded) {
      used = 0;
      returned = allowance;
    } else {
      used = allowance - unneeded;
      returned = unneeded;
    }
  }
  const AfterGrant after = returned == 0 && consumer.Throttle() ? AfterGrant::Wait : AfterGrant::Stop;
  return Outcome{used, returned, after};
}

void ThrottledMsgAdapter::ConsumerRekick(AdapterConsumer&) { RequestInnerWritable(); }

bool ThrottledMsgAdapter::ConsumerOutlivesGrant() {
  // Every adapter is made by one of the two creation functions. On the main
  // thread, where all references change, the count is exact: 1 is the
  // grant's own hold.
  const int32_t count = kind_ == Kind::Connected
                            ? static_cast<RefCounted<ThrottledConnectedMsgAdapter>*>(this)->DebugRefCount()
                            : static_cast<RefCounted<ThrottledMultiPointMsgAdapter>*>(this)->DebugRefCount();
  return count > 1;
}

IProp* ThrottledMsgAdapter::InnerProperties() const { return CastTo<IProp>(inner_.Get()); }

Value ThrottledMsgAdapter::Get(const Value& key) {
  if (key == kInLimitedPropertyId) return Value(uint32_t(incoming_.IsLimited(NowMs()) ? 1 : 0));
  if (key == kOutLimitedPropertyId) {
    const uint32_t now = NowMs();
    return Value(uint32_t(budgeted_.IsLimited(now) || bulk_.IsLimited(now) ? 1 : 0));
  }
  IProp* properties = InnerProperties();
  return properties ? properties->Get(key) : Value();
}

const Value& ThrottledMsgAdapter::GetRef(const Value& key) {
  IProp* properties = InnerProperties();
  return properties ? properties->GetRef(key) : PropertyMap::EmptyValue();
}

void ThrottledMsgAdapter::ForEach(uint32_t argument, const Visitor& visitor) {
  if (IProp* properties = InnerProperties()) properties->ForEach(argument, visitor);
}

Value ThrottledMsgAdapter::Set(const Value& key, Value value) {
  AdapterConsumer* const outgoing[] = {&budgeted_, &bulk_};
  if (SetConsumerProperty(key, value, incoming_, outgoing)) return Value(int32_t(1));
  IProp* properties = InnerProperties();
  return properties ? properties->Set(key, std::move(value)) : Value();
}

}  // namespace bh
