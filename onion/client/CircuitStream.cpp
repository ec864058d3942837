#include "onion/client/CircuitStream.h"

#include <algorithm>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/ClientCircuitOps.h"

namespace bh {

namespace {
constexpr uint32_t kCsOnClosedKey = BH_ID("onclosed");
constexpr uint32_t kCsDataKey = BH_ID("data");
constexpr uint8_t kCsEndReasonDone = 6;
constexpr uint8_t kCsEndReasonTimeout = 7;
}  // namespace

InterfacePtr<IStrmSocket> CircuitStream::Create(InterfacePtr<ICircuit> circuit, uint16_t streamId) {
  auto* made = new RefCounted<CircuitStream>();
  InterfacePtr<IStrmSocket> result(static_cast<IStrmSocket*>(made));
  made->circuit_ = circuit;
  made->streamId_ = streamId;
  made->self_ = made->Hold();
  CircuitStream* stream = made;
  made->registration_ = circuit->AddStreamHandler(
      streamId, [stream](uint32_t command, const std::string& data) { stream->OnCell(command, data); },
      [stream](NetErrorCode code) { stream->OnCircuitEnd(code); });
  return result;
}

CircuitStream::~CircuitStream() {
  CancelProcessing();
  if (auto task = std::exchange(deliverTask_, nullptr)) task();
  if (auto registration = std::exchange(registration_, nullptr)) registration();
}

void* CircuitStream::Cast(InterfaceId id) {
  if (id == ISocket::kId || id == kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  if (id == IObj::kId) return static_cast<IObj*>(Identity());
  return ObjectImpl::Cast(id);
}

Value CircuitStream::Get(const Value& key) { return GetRef(key); }

const Value& CircuitStream::GetRef(const Value& key) {
  switch (key.AsUInt32()) {
    case kCsOnClosedKey: return onClosed_;
    case kCsDataKey: return data_;
    default: return PropertyMap::EmptyValue();
  }
}

Value CircuitStream::Set(const Value& key, Value value) {
  switch (key.AsUInt32()) {
    case kCsOnClosedKey: return std::exchange(onClosed_, std::move(value));
    case kCsDataKey: return std::exchange(data_, std::move(value));
    default: return Value();
  }
}

void CircuitStream::CallOnClosed() {
  Value callable = std::exchange(onClosed_, Value());
  if (const ValueFunction& function = callable.GetFunction()) function(Value());
}

std::string CircuitStream::Send(std::string&& bytes) {
  if (!circuit_ || closed_ || bytes.empty() || outstanding_ >= kWindowCells || sendBuffer_.size() >= kSendBufferSize)
    return std::move(bytes);
  const size_t before = sendBuffer_.size();
  const size_t taken = std::min(bytes.size(), kSendBufferSize - before);
  sendBuffer_.append(bytes, 0, taken);
  if (before < kRestBytes && !processing_) PostProcessing();
  return bytes.substr(taken);
}

void CircuitStream::RequestWritable() {
  if (circuit_ && !processing_) PostProcessing();
}

void CircuitStream::PostProcessing() {
  processing_ = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [self = Hold(), this] {
    processing_ = nullptr;
    ProcessSend(false);
  });
}

void CircuitStream::ArmProcessing(uint32_t delayMs) {
  processing_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                                     [self = Hold(), this] {
                                                       processing_ = nullptr;
                                                       ProcessSend(true);
                                                     });
}

void CircuitStream::CancelProcessing() {
  if (auto cancel = std::exchange(processing_, nullptr)) cancel();
}

void CircuitStream::SendEnd() {
  if (auto registration = std::exchange(registration_, nullptr)) registration();
  InterfacePtr<ICircuit> circuit = std::move(circuit_);
  if (circuit) circuit->SendRelay(streamId_, relay::kEnd, std::string(1, char(kCsEndReasonDone)));
  self_ = nullptr;
}

void CircuitStream::ProcessSend(bool forced) {
  CancelProcessing();
  if (!circuit_) return;
  InterfacePtr<IObj> hold = Hold();
  if (!closed_) {
    if (outstanding_ < kWindowCells && sendBuffer_.empty()) {
      if (user_) user_->OnWritable();
      return;
    }
    if (outstanding_ >= kWindowCells) return;
  } else if (sendBuffer_.empty()) {
    return SendEnd();
  }
  if (!forced && sendBuffer_.size() < kBatchBytes) return ArmProcessing(kBatchDelayMs);
  while (circuit_ && (sendBuffer_.size() >= kRestBytes || forced) && !sendBuffer_.empty()) {
    if (circuit_->SendWindowRoom() == 0) return ArmProcessing(kBusyRetryMs);
    if (outstanding_ >= kWindowCells) return;
    ++outstanding_;
    const size_t chunk = std::min(sendBuffer_.size(), kDataMax);
    circuit_->SendRelay(streamId_, relay::kData, sendBuffer_.substr(0, chunk));
    sendBuffer_.erase(0, chunk);
    if (sendBuffer_.empty()) {
      if (closed_) return SendEnd();
      if (user_ && outstanding_ < kWindowCells) user_->OnWritable();
      return;
    }
  }
  if (circuit_ && !sendBuffer_.empty() && !processing_) ArmProcessing(kBatchDelayMs);
}

void CircuitStream::OnCell(uint32_t command, const std::string& data) {
  InterfacePtr<IObj> hold = Hold();
  switch (command) {
    case relay::kData:
      if (closed_) return;
      if (received_.size() >= kWindowCells) {
        Detach();
        return EndWith(onionerr::kStreamOverflow);
      }
      received_.push_back(data);
      if (!deliverTask_)
        deliverTask_ = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [self = Hold(), this] {
          deliverTask_ = nullptr;
          Deliver();
        });
      return;
    case relay::kEnd: {
      const uint8_t reason = data.empty() ? 0 : uint8_t(data[0]);
      Detach();
      return EndWith(reason == kCsEndReasonDone            ? 0
                     : reason == kCsEndReasonTimeout ? neterr::kTimedOut
                                                       : neterr::kConnectionReset);
    }
    case relay::kSendme:
      outstanding_ -= std::min(outstanding_, kSendmeCells);
      if (!processing_) PostProcessing();
      return;
    default: return;
  }
}

// Pushes the queued cells to the user, counting each as consumed.
void CircuitStream::Deliver() {
  InterfacePtr<IObj> hold = Hold();
  while (!received_.empty() && !closed_) {
    std::string body = std::move(received_.front());
    received_.pop_front();
    if (circuit_ && ++consumed_ >= kSendmeCells) {
      consumed_ -= kSendmeCells;
      circuit_->SendRelay(streamId_, relay::kSendme, std::string());
    }
    if (user_) user_->OnReceived(std::move(body));
  }
  if (received_.empty() && endReceived_ && !closed_) {
    endReceived_ = false;
    CallOnClosed();
    if (IStrmSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(endCode_);
  }
}

void CircuitStream::Detach() {
  if (auto registration = std::exchange(registration_, nullptr)) registration();
  circuit_ = nullptr;
  CancelProcessing();
  sendBuffer_.clear();
  self_ = nullptr;
}

void CircuitStream::EndWith(NetErrorCode code) {
  if (closed_) return;
  if (received_.empty()) {
    closed_ = true;
    if (auto task = std::exchange(deliverTask_, nullptr)) task();
    CallOnClosed();
    if (IStrmSocketUser* user = std::exchange(user_, nullptr)) user->OnClosed(code);
    return;
  }
  endCode_ = code;
  endReceived_ = true;
}

void CircuitStream::OnCircuitEnd(NetErrorCode code) {
  InterfacePtr<IObj> hold = Hold();
  registration_ = nullptr;
  CancelProcessing();
  if (code == 0 && !sendBuffer_.empty()) ProcessSend(true);
  CancelProcessing();
  circuit_ = nullptr;
  sendBuffer_.clear();
  self_ = nullptr;
  EndWith(code != 0 ? code : neterr::kConnectionReset);
}

void CircuitStream::Close() {
  InterfacePtr<IObj> hold = Hold();
  const bool wasClosed = closed_;
  closed_ = true;
  user_ = nullptr;
  received_.clear();
  endReceived_ = false;
  if (auto task = std::exchange(deliverTask_, nullptr)) task();
  if (!wasClosed) CallOnClosed();
  if (circuit_ && sendBuffer_.empty()) {
    CancelProcessing();
    SendEnd();
  } else if (circuit_ && !processing_) {
    PostProcessing();
  }
}

}  // namespace bh
