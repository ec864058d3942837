#include "net/throttle/ThrottledStreamAdapter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "core/app/MainLoopQueue.h"
#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/throttle/ConsumerProperties.h"

namespace bh {
namespace {

using Outcome = AdapterConsumer::GrantOutcome;
using AfterGrant = AdapterConsumer::AfterGrant;

uint32_t NowMs() { return uint32_t(MonotonicMilliseconds()); }

struct LevelSize {
  uint32_t atMost;
  uint32_t size;
};
constexpr std::array<LevelSize, 16> kBufferSizes{{
    {7, 8192},
    {15, 16384},
    {23, 24576},
    {31, 32768},
    {47, 49152},
    {63, 65536},
    {95, 98304},
    {127, 131072},
    {159, 163840},
    {191, 196608},
    {255, 262144},
    {511, 327680},
    {767, 0x71000},
    {1023, 524288},
    {2047, 655360},
    {4095, 786432},
}};
constexpr uint32_t kLargestBufferSize = 1048576;

}  // namespace

InterfacePtr<IStrmSocket> CreateThrottledStreamAdapter(InterfacePtr<IBufferedSocket> inner) {
  assert(OnNetworkMainThread());
  auto* adapter = new RefCounted<ThrottledStreamAdapter>();
  InterfacePtr<IStrmSocket> result(static_cast<IStrmSocket*>(adapter));
  adapter->link_.Attach(std::move(inner));
  return result;
}

uint32_t ThrottledStreamAdapter::BufferSizeForLevel(uint32_t v) noexcept {
  for (const LevelSize& entry : kBufferSizes) {
    if (v <= entry.atMost) return entry.size;
  }
  return kLargestBufferSize;
}

ThrottledStreamAdapter::ThrottledStreamAdapter()
    : incoming_(*this, AdapterConsumer::MeterBooking::WhenMoved),
      outgoing_(*this, AdapterConsumer::MeterBooking::WhenMoved),
      link_(*this, *Self()),
      readTask_(*this) {}

ThrottledStreamAdapter::~ThrottledStreamAdapter() {
  CancelReadTask();
  link_.Detach();
  // Leaves the throttles, so that none polls a consumer that is gone.
  incoming_.Reset();
  outgoing_.Reset();
}

void* ThrottledStreamAdapter::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  return ObjectImpl::Cast(id);
}

uint32_t ThrottledStreamAdapter::SocketPendingOutput(Sink&) { return user_ ? user_->PendingOutputBytes() : 0; }

ThrottledStreamAdapter::ReadTask::ReadTask(ThrottledStreamAdapter& adapter)
    : PostedTask(&GetNetworkTaskQueue()), adapter_(adapter) {}

void ThrottledStreamAdapter::ReadTask::Run() {
  if (adapter_.user_ && adapter_.link_) adapter_.ReceiveAll();
}

PackedAddress ThrottledStreamAdapter::GetLocalAddress() {
  return link_ ? Inner()->GetLocalAddress() : PackedAddress();
}

PackedAddress ThrottledStreamAdapter::GetRemoteAddress() {
  return link_ ? Inner()->GetRemoteAddress() : PackedAddress();
}

void ThrottledStreamAdapter::SetUser(IObj* user) {
  IStrmSocketUser* next = CastTo<IStrmSocketUser>(user);
  if (next != user_) user_ = next;
}

void ThrottledStreamAdapter::Close() {
  link_.Detach();
  user_ = nullptr;
  incoming_.Reset();
  outgoing_.Reset();
  CancelReadTask();
}

std::string ThrottledStreamAdapter::Send(std::string&& bytes) {
  if (!link_) return std::move(bytes);
  const uint32_t n = uint32_t(std::min<size_t>(bytes.size(), 0xFFFFFFFFu));
  uint32_t limit = n;
  if (outgoing_.Throttle()) {
    if (outgoing_.grantLeft == 0) {
      if (outgoing_.Ask() == AdapterConsumer::Clearance::Later) return std::move(bytes);
    } else {
      limit = std::min(n, outgoing_.grantLeft);
    }
  }
  const size_t offered = bytes.size();
  std::string rest = Inner()->Send(std::move(bytes), limit);
  if (rest.size() < offered) Book(Direction::Out, uint32_t(offered - rest.size()));
  return rest;
}

void ThrottledStreamAdapter::RequestWritable() {
  if (outgoing_.Ask() == AdapterConsumer::Clearance::Unlimited && link_) Inner()->RequestWritable();
}

void ThrottledStreamAdapter::OnSocketClosed(Sink&, NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  InterfacePtr<IBufferedSocket> inner = link_.Drop();
  IStrmSocketUser* user = std::exchange(user_, nullptr);
  incoming_.Reset();
  outgoing_.Reset();
  CancelReadTask();
  if (user) user->OnClosed(code);
}

void ThrottledStreamAdapter::OnSocketReadable(Sink&) {
  if (user_) ReceiveAll();
}

void ThrottledStreamAdapter::OnSocketWritable(Sink&) {
  if (outgoing_.Ask() == AdapterConsumer::Clearance::Unlimited && user_) user_->OnWritable();
}

void ThrottledStreamAdapter::ReceiveAll() {
  // While the consumer waits for a grant the bytes stay in the socket.
  if (incoming_.Ask() == AdapterConsumer::Clearance::Later) return;
  InterfacePtr<IObj> hold(Self());
  while (link_ && user_) {
    std::string bytes = Inner()->Receive(0xFFFFFFFFu);
    if (bytes.empty()) break;
    Book(Direction::In, uint32_t(bytes.size()));
    user_->OnReceived(std::move(bytes));
  }
}

void ThrottledStreamAdapter::Book(Direction direction, uint32_t count) {
  BufferTuning& tuning = direction == Direction::In ? inTuning_ : outTuning_;
  AdapterConsumer& consumer = direction == Direction::In ? incoming_ : outgoing_;
  tuning.bytesSinceSample += count;
  const uint32_t now = NowMs();
  if (tuning.sampleStart == 0) {
    tuning.sampleStart = now;
    tuning.rateEstimate = kInitialBufferSize;
    tuning.level = kInitialBufferSize;
    SetBufferSize(direction, kInitialBufferSize);
  } else if (now - tuning.sampleStart > kSampleMs) {
    const uint32_t elapsed = now - tuning.sampleStart;
    const uint32_t rate = ((tuning.bytesSinceSample * 10) / (elapsed / 10 + 1)) * 10;
    tuning.sampleStart = now;
    tuning.bytesSinceSample = 0;
    // The estimate rises quickly and falls slowly.
    if (rate > tuning.rateEstimate) {
      tuning.rateEstimate += uint32_t(uint64_t(rate - tuning.rateEstimate) * 85 / 100);
    } else {
      tuning.rateEstimate -= uint32_t(uint64_t(tuning.rateEstimate - rate) * 15 / 100);
    }
    const uint32_t v = uint32_t(uint64_t(tuning.rateEstimate) * 12 / 10240);
    const uint32_t level = std::clamp<uint32_t>(v, 4, 5000);
    // Only a change of more than a fifth is worth a system call.
    if (level < tuning.level * 4 / 5 || level > tuning.level * 6 / 5) {
      tuning.level = level;
      SetBufferSize(direction, BufferSizeForLevel(v));
    }
  }
  consumer.grantLeft -= std::min(count, consumer.grantLeft);
  consumer.BookMeters(count);
}

void ThrottledStreamAdapter::SetBufferSize(Direction direction, uint32_t size) {
  if (!link_) return;
  if (direction == Direction::In) {
    Inner()->SetReceiveBufferSize(size);
  } else {
    Inner()->SetSendBufferSize(size);
  }
}

void ThrottledStreamAdapter::CancelReadTask() {
  if (readTask_.IsQueued()) readTask_.GetOwner()->Cancel(&readTask_);
}

uint32_t ThrottledStreamAdapter::ConsumerPending(AdapterConsumer& consumer, uint32_t& pending) {
  if (&consumer == &incoming_) {
    pending = link_ ? Inner()->BytesAvailable() : 0;
    return IConsumer::kDemandRequest;
  }
  const uint32_t waiting = user_ ? user_->PendingOutputBytes() : 0;
  if (!link_) {
    pending = 0;
    return waiting > 0 ? IConsumer::kDemandIdle : IConsumer::kDemandRequest;
  }
  const uint32_t chunk = Inner()->SendChunkSize();
  // A socket that takes nothing now keeps the consumer polled without a
  // request, so no grant is spent on it.
  if (chunk == 0 && waiting > 0) return IConsumer::kDemandIdle;
  pending = std::min(waiting, chunk);
  return IConsumer::kDemandRequest;
}

bool ThrottledStreamAdapter::ConsumerCanMove(AdapterConsumer&) { return user_ && link_; }

AdapterConsumer::GrantOutcome ThrottledStreamAdapter::ConsumerGrant(AdapterConsumer& consumer, uint32_t allowance,
                                                                   uint32_t) {
  return &consumer == &incoming_ ? GrantIncoming(allowance) : GrantOutgoing(allowance);
}

AdapterConsumer::GrantOutcome ThrottledStreamAdapter::GrantIncoming(uint32_t allowance) {
  AdapterConsumer& consumer = incoming_;
  uint32_t available = Inner()->BytesAvailable();
  if (available == 0) available = std::min(allowance, kProbeRead);
  available = std::min(available, kMaxGrantRead);
  if (consumer.CarrySmallGrant(allowance, available)) return Outcome{allowance, 0, AfterGrant::Wait};
  std::string bytes = Inner()->Receive(std::min(consumer.grantLeft, available));
  if (!bytes.empty()) {
    Book(Direction::In, uint32_t(bytes.size()));
    if (user_) user_->OnReceived(std::move(bytes));
  }
  return FinishGrant(consumer, allowance);
}

AdapterConsumer::GrantOutcome ThrottledStreamAdapter::GrantOutgoing(uint32_t allowance) {
  AdapterConsumer& consumer = outgoing_;
  if (consumer.CarrySmallGrant(allowance, user_->PendingOutputBytes())) return Outcome{allowance, 0, AfterGrant::Wait};
  // The user's Send calls inside use up grantLeft.
  user_->OnWritable();
  return FinishGrant(consumer, allowance);
}

AdapterConsumer::GrantOutcome ThrottledStreamAdapter::FinishGrant(AdapterConsumer& consumer, uint32_t allowance) {
  uint32_t left = consumer.grantLeft;
  if (left > allowance) {
    consumer.carry = left - allowance;
    left = allowance;
  }
  if (left > 0) {
    consumer.grantLeft = 0;
    // The rest goes back; the consumer waits on only when the adapter
    // wanted to move data meanwhile.
    return Outcome{allowance - left, left, consumer.again ? AfterGrant::Wait : AfterGrant::Stop};
  }
  return Outcome{allowance, 0, AfterGrant::Wait};
}

void ThrottledStreamAdapter::ConsumerRekick(AdapterConsumer& consumer) {
  if (!link_) return;
  if (&consumer == &incoming_) {
    if (!readTask_.IsQueued()) readTask_.Post();
  } else {
    Inner()->RequestWritable();
  }
}

bool ThrottledStreamAdapter::ConsumerOutlivesGrant() {
  // Every adapter is made by CreateThrottledStreamAdapter. On the main
  // thread, where all references change, the count is exact: 1 is the
  // grant's own hold.
  return static_cast<RefCounted<ThrottledStreamAdapter>*>(this)->DebugRefCount() > 1;
}

Value ThrottledStreamAdapter::Get(const Value& key) {
  if (key == kInLimitedPropertyId) return Value(uint32_t(incoming_.IsLimited(NowMs()) ? 1 : 0));
  if (key == kOutLimitedPropertyId) return Value(uint32_t(outgoing_.IsLimited(NowMs()) ? 1 : 0));
  return ForwardedProperties::Get(key);
}

Value ThrottledStreamAdapter::Set(const Value& key, Value value) {
  AdapterConsumer* const outgoing[] = {&outgoing_};
  if (SetConsumerProperty(key, value, incoming_, outgoing)) return Value(int32_t(1));
  return ForwardedProperties::Set(key, std::move(value));
}

}  // namespace bh
