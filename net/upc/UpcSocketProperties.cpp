#include <algorithm>

#include "base/text/HexEncode.h"
#include "core/meter/RateHistory.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "net/upc/UpcSocket.h"
#include "net/NetIds.h"

namespace bh {
namespace {

// The low 32 bits of an integer key; false for any other kind.
bool UpcPropertyId(const Value& key, uint32_t& id) {
  if (!key.IsInteger()) return false;
  switch (key.Type()) {
    case ValueType::UInt32:
      id = key.AsUInt32();
      return true;
    case ValueType::UInt64:
      id = uint32_t(key.AsUInt64());
      return true;
    case ValueType::Int64:
      id = uint32_t(key.AsInt64());
      return true;
    default:
      id = uint32_t(key.ToInt64Or(0));
      return true;
  }
}

}  // namespace

UpcStatistics::UpcStatistics() {
  for (int i = 0; i < 9; ++i) series.push_back(std::make_unique<RateHistory>(8, 1, 1));
}
UpcStatistics::~UpcStatistics() = default;

uint32_t UpcSocket::LossRate() const {
  if (weightedLost_ == 0) return 0;
  return weightedLost_ * 10000 / (weightedLost_ + weightedAcked_);
}

Value UpcSocket::GetProperty(const Value& key) {
  uint32_t id = 0;
  if (!UpcPropertyId(key, id)) return Value();
  const uint32_t sentUnacked = std::min<uint32_t>(unsentOffset_, uint32_t(sendBuffer_.size()));
  const uint32_t sinceLoss = uint32_t(MonotonicMicroseconds()) - lastLoss_;
  auto series = [this](size_t index) {
    if (!statistics_) statistics_ = std::make_unique<UpcStatistics>();
    return Value(static_cast<void*>(statistics_->series[index].get()));
  };
  // Each figure comes as a pair: the text form and the number.
  struct Figure {
    uint32_t textId;
    uint32_t numberId;
    uint32_t value;
  };
  const Figure figures[] = {
      {0x0f45c9f2, 0x10553981, lastAdvertised_},
      {0x0f45d085, 0x10554014, sentUnacked},
      {0x0f45fb0f, 0x10556a9e, window_},
      {0x0f45fcfe, 0x10556c8d, recvBufferSize_},
      {0x0f4607d2, 0x10557761, bytesInFlight_},
      {0x0f461054, 0x10557fe3, peerWindow_},
      {0x0f461282, 0x10558211, maxRtt_},
      {0x0f461adb, 0x10558a6a, sinceLoss},
      {0x0f461f06, 0x10558e95, waiting_},
      {0xf8086303, 0x1b05c472, averageRtt_},
      {0xf8086308, 0x1b05c477, effectiveRtt_},
      {0xf808a2f8, 0x1b060467, uint32_t(sendBuffer_.size())},
      {0x8dd67047, 0x1f05de96, incoming_.minimum},
      {0x6a23c243, 0x48663af2, outgoing_.minimum},
      {0x0d766681, 0xdde50550, uint32_t(smoothedOut_)},
      {0x06c96405, 0x7f8cc474, uint32_t(smoothedIn_)},
      {0xb061e253, 0xed006342, LossRate()},
  };
  for (const Figure& f : figures) {
    if (id == f.textId) return Value(std::to_string(f.value));
    if (id == f.numberId) return Value(f.value);
  }
  const uint32_t histories[] = {0x108ee240, 0xd5fc9176, 0x21c01828, 0xabbf6444, 0xc3769993,
                                0xebab75f4, 0x3c56c18c, 0xb3d8d072, 0x5f72a236};
  for (size_t i = 0; i < 9; ++i) {
    if (id == histories[i]) return series(i);
  }
  switch (id) {
    case 0x0b88b36d:
      return Value(int32_t(1));
    case UpcDataProperty::kId:
      return data_.value();
    case ids::kUpcOrphaned:
      return Value(int32_t(self_ ? 0 : 1));
    case 0xf7feca83:
      return Value(FormatEndpoint(peer_));
    case 0x1afc2bf2:
      return Value(HexEncode(peer_));
    default:
      return Value();
  }
}

const Value& UpcSocket::GetRef(const Value& key) { return data_.GetRef(key); }

void UpcSocket::ForEach(uint32_t, const Visitor& visitor) { data_.ForEach(visitor); }

Value UpcSocket::Set(const Value& key, Value value) { return data_.Set(key, std::move(value)); }

}  // namespace bh
