#include "net/upc/UpcSocket.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <list>

#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "core/meter/RateHistory.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "net/NetworkLoop.h"
#include "net/upc/UpcConnectionRegistry.h"
#include "net/upc/UpcPacket.h"
#include "net/upc/UpcSettings.h"
#include "net/upc/UpcTransportLog.h"

namespace bh {
namespace {

uint32_t UpcNowUs() { return uint32_t(MonotonicMicroseconds()); }

std::list<UpcSocket*>& UpcRegistrationList() {
  static std::list<UpcSocket*> list;
  return list;
}

constexpr uint32_t kUpcMinBuffer = 2048;
constexpr uint32_t kUpcMaxBuffer = 2000000;

}  // namespace

size_t UpcOpenConnectionCount() { return UpcRegistrationList().size(); }
std::vector<UpcSocket*> UpcOpenConnections() {
  return std::vector<UpcSocket*>(UpcRegistrationList().begin(), UpcRegistrationList().end());
}

// ------------------------------------------------------------- send bytes

void UpcSendBytes::Append(std::string&& bytes) {
  if (bytes.empty()) return;
  if (bytes.size() < kJoinBelow && !pieces_.empty() && pieces_.back().bytes.size() < 16 * kJoinBelow) {
    pieces_.back().bytes += bytes;
  } else {
    pieces_.push_back(Piece{std::move(bytes), front_ + size_});
  }
  size_ = size_t(pieces_.back().start + pieces_.back().bytes.size() - front_);
}

void UpcSendBytes::Append(const std::string& bytes, size_t from, size_t count) {
  Append(bytes.substr(from, count));
}

void UpcSendBytes::DropFront(size_t count) {
  count = std::min(count, size_);
  front_ += count;
  size_ -= count;
  while (!pieces_.empty() && pieces_.front().start + pieces_.front().bytes.size() <= front_) pieces_.pop_front();
}

void UpcSendBytes::CopyOut(std::string& out, size_t offset, size_t count) const {
  count = std::min(count, size_ > offset ? size_ - offset : 0);
  uint64_t at = front_ + offset;
  // The last piece that starts at or before `at`.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                [](uint64_t position, const Piece& p) { return position < p.start; });
  if (piece == pieces_.begin()) return;
  --piece;
  while (count > 0 && piece != pieces_.end()) {
    const size_t from = size_t(at - piece->start);
    const size_t take = std::min(count, piece->bytes.size() - from);
    out.append(piece->bytes, from, take);
    count -= take;
    at += take;
    ++piece;
  }
}

// ---------------------------------------------------------------- lifecycle

UpcSocket::UpcSocket() {
  Application& app = GetNetworkApplication();
  soon_.SetOwner(&app.GetUrgentQueue());
  fast_.SetOwner(&app.GetFastTickList());
  tick_.SetOwner(&app.GetSlowTickList());
  packetSize_ = GetUpcSettings().PacketPayload;
}

UpcSocket::~UpcSocket() {
  soon_.Cancel();
  fast_.Cancel();
  tick_.Cancel();
  if (link_) {
    link_->SetUser(nullptr);
    link_->Close();
  }
}

void* UpcSocket::Cast(InterfaceId id) {
  if (id == kId) return this;
  if (id == ISocket::kId) return static_cast<ISocket*>(this);
  return ObjectImpl::Cast(id);
}

void UpcSocket::Timer::Run() {
  // Pump keeps the connection alive while it runs.
  if (repeat_) Post();
  owner_.Pump();
}

void UpcSocket::Timer::Cancel() {
  if (IsQueued() && GetOwner() != nullptr) GetOwner()->Cancel(this);
}

void UpcSocket::ArmSoon() { soon_.Post(); }
void UpcSocket::ArmFast() { fast_.Post(); }

void UpcSocket::Log(uint32_t kind, const char* format, ...) const {
  if (!TransportLogEnabled(kind)) return;
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  TransportLog(kind, this, peer_, "%s", message);
}

PackedAddress UpcSocket::GetLocalAddress() { return link_ ? link_->GetLocalAddress() : PackedAddress(); }

void UpcSocket::SetUser(IObj* user) {
  user_ = user ? CastTo<IStrmSocketUser>(user) : nullptr;
  // Bytes that arrived before the user came are handed over on the next pass.
  if (user_ && waiting_ > 0 && self_) {
    readableDue_ = true;
    ArmSoon();
  }
}

void UpcSocket::RequestWritable() {
  if (!self_ || closing_ || notStarted_ || connecting_ || finReceived_ || writableRequested_) return;
  writableRequested_ = true;
  ArmSoon();
}

void UpcSocket::LinkHandler::OnWritable() {
  if (!owner_.blocked_) return;
  owner_.blocked_ = false;
  InterfacePtr<IObj> hold(owner_.self_);
  owner_.Pump();
}

void UpcSocket::InstallLink(InterfacePtr<IMessageSocket> link) {
  if (link_) {
    link_->SetUser(nullptr);
    link_->Close();
  }
  link_ = std::move(link);
  if (link_) link_->SetUser(&linkHandler_);
}

void UpcSocket::Start() {
  peer_ = link_ ? link_->GetRemoteAddress() : PackedAddress();
  self_ = InterfacePtr<IObj>(static_cast<IStrmSocket*>(this));
  UpcRegistrationList().push_back(this);
  AddToUpcConnectionRegistry(*this);
  const uint32_t now = UpcNowUs();
  rttPeak_.Record(1500000);
  maxRtt_ = std::max(maxRtt_, 1500000u);
  rttSum_[0] += 1500000;
  rttCount_[0] += 1;
  weightedSum_ += 1500000;
  weightedCount_ += 1;
  averageRtt_ = uint32_t(weightedSum_ / weightedCount_);
  rttSumUpdated_ = true;
  reorderPeak_.Record(500000);
  maxReorderDelay_ = std::max(maxReorderDelay_, 500000u);
  lastLoss_ = now;
  lastStats_ = now;
  ArmSoon();
  tick_.Post();
}

std::function<void()> UpcConnect(InterfacePtr<IMessageSocket> link, UpcConnectCallback done) {
  auto* socket = new RefCounted<UpcSocket>();
  InterfacePtr<IStrmSocket> stream(static_cast<IStrmSocket*>(socket));
  UpcSocket* raw = socket;
  socket->connectCallback_ = [raw, done = std::move(done)](InterfacePtr<IStrmSocket>, NetErrorCode code) {
    if (code == 0) {
      done(InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(raw)), 0);
    } else {
      done(nullptr, code);
    }
  };
  socket->InstallLink(std::move(link));
  socket->Start();
  socket->sendId_ = uint16_t((std::rand() << 8) ^ std::rand());
  socket->lastSequence_ = uint16_t(socket->sendId_ ^ std::rand());
  socket->ackNumber_ = 0;
  socket->receiveId_ = uint16_t(socket->sendId_ - 1);
  socket->lastAckSent_ = 0;
  socket->notStarted_ = true;
  return [stream]() mutable {
    if (stream) {
      stream->Close();
      stream = nullptr;
    }
  };
}

void UpcSocket::InitAccepted(const UpcParsedPacket& p, uint32_t now) {
  receiveId_ = p.header.connectionId;
  sendId_ = uint16_t(receiveId_ - 1);
  ackNumber_ = uint16_t(p.header.sequence - 1);
  lastAckSent_ = ackNumber_;
  lastSequence_ = p.header.acknowledgement;
  lastSend_ = now;
  writableRequested_ = true;
}

// ------------------------------------------------------------------ sending

bool UpcSocket::OutOfOrderWaiting() const {
  if (slots_.empty()) return false;
  const uint16_t offset = uint16_t(ackNumber_ + 1 - slotBase_);
  return offset < slots_.size();
}

bool UpcSocket::SendPacket(uint32_t now, uint16_t sequence, uint32_t offset, uint32_t length, bool fin, bool syn) {
  const UpcSettings& s = GetUpcSettings();
  const bool outOfOrder = OutOfOrderWaiting();
  UpcHeader h;
  h.type = length != 0 ? kUpcData : syn ? kUpcSyn : fin ? kUpcFin : kUpcState;
  h.connectionId = h.type == kUpcSyn ? receiveId_ : sendId_;
  // The pass's clock reading: the packet leaves with the pass's batched
  // send, so a fresh reading per packet would be no nearer its real time.
  h.timestamp = now;
  h.timestampDifference = delayMeasurement_;
  if ((s.ReportedDelayCap != 0 || s.ReportedDelayPercent != 100) && incoming_.minimum != 0 &&
      int32_t(delayMeasurement_ - incoming_.minimum) >= 0) {
    uint32_t q = delayMeasurement_ - incoming_.minimum + uint32_t(std::rand() % 5000 + 1000);
    if (s.ReportedDelayCap != 0 && s.ReportedDelayCap < q) q = s.ReportedDelayCap + uint32_t(std::rand() % 5000 + 1000);
    if (s.ReportedDelayPercent != 100) q = uint32_t(uint64_t(q) * s.ReportedDelayPercent / 100);
    h.timestampDifference = incoming_.minimum + q;
    incoming_.Add(incoming_.minimum + q);
  }
  uint32_t w = 0;
  if (recvBufferSize_ > waiting_) {
    w = uint32_t(uint64_t(recvBufferSize_ - waiting_) * s.OwnWindowScale / 10000);
    if (w < 500) w = 0;
  }
  h.window = w;
  lastAdvertised_ = w;
  h.sequence = sequence;
  h.acknowledgement = ackNumber_;
  if (s.SameAckPackets == 0 || ackNumber_ != lastAckSent_) {
    sameAckCount_ = 0;
  } else if (sameAckCount_ >= s.SameAckPackets && h.type == kUpcData && !outOfOrder) {
    h.acknowledgement = uint16_t(ackNumber_ - s.SameAckLowering);
  }

  std::string packet;
  packet.reserve(kUpcHeaderSize + length);
  packet.assign(kUpcHeaderSize, '\0');
  if (length != 0) {
    sendBuffer_.CopyOut(packet, offset, length);
  } else if (h.type == kUpcState && outOfOrder) {
    const uint16_t firstSlot = uint16_t(ackNumber_ + 1 - slotBase_);
    const bool nextEmpty = firstSlot >= slots_.size() || slots_[firstSlot].empty();
    if (nextEmpty) {
      std::string bitmap;
      uint32_t group = 0;
      size_t bit = 0;
      for (size_t k = size_t(firstSlot) + 1; k < slots_.size(); ++k, ++bit) {
        if (!slots_[k].empty()) group |= 1u << (bit % 32);
        if (bit % 32 == 31) {
          for (int b = 0; b < 4; ++b) bitmap.push_back(char(group >> (8 * b)));
          group = 0;
        }
      }
      if (bit % 32 != 0 && group != 0) {
        for (int b = 0; b < 4; ++b) bitmap.push_back(char(group >> (8 * b)));
      }
      // At most 255 bytes of data in one extension.
      if (bitmap.size() > 252) bitmap.resize(252);
      packet.push_back(0);
      packet.push_back(0);
      packet += bitmap;
      h.firstExtension = 1;
      packet[21] = char(packet.size() - 22);
    }
  }
  WriteUpcHeader(h, packet.data());
  if (TransportLogEnabled(TransportLogPackets)) Log(TransportLogPackets, "SEND %s", FormatPacketForLog(packet).c_str());
  if (!link_) return false;
  std::string rest = link_->Send(std::move(packet));
  if (!rest.empty()) {
    Log(TransportLogPackets, "SEND failed");
    return false;
  }
  lastAckSent_ = ackNumber_;
  lastSend_ = now;
  if (h.type == kUpcSyn || h.type == kUpcFin || outOfOrder) {
    sameAckCount_ = 0;
  } else {
    ++sameAckCount_;
  }
  if (!(outOfOrder && h.type != kUpcState)) {
    ackDue_ = false;
    ackNow_ = false;
  }
  return true;
}

// ------------------------------------------------------------------ receive

std::string UpcSocket::HandlePacket(std::string&& datagram) {
  ChargeUsageTag(3, 3);
  if (datagram.size() < kUpcHeaderSize || notStarted_ || !self_) return std::move(datagram);
  InterfacePtr<IObj> hold(self_);
  const UpcHeader h = ReadUpcHeader(datagram);
  if (h.type == kUpcSyn) return std::move(datagram);
  if (h.type == kUpcReset) {
    bool ours = false;
    if (connecting_) {
      if (h.connectionId != receiveId_) return std::move(datagram);
      ours = true;
    } else if (h.connectionId == sendId_) {
      ours = true;
    } else if (h.connectionId != receiveId_) {
      return std::move(datagram);
    }
    if (!ours) {
      Log(TransportLogPackets, "RECV %s", FormatPacketForLog(datagram).c_str());
      return {};
    }
    Log(TransportLogPackets, "RECV %s", FormatPacketForLog(datagram).c_str());
    if (closing_ && !finPending_) {
      Log(TransportLogEvents, "closed ok on rst");
      CloseWithError(0);
    } else {
      CloseWithError(connecting_ ? neterr::kConnectionRefused : neterr::kConnectionReset);
    }
    return {};
  }
  if (h.connectionId != receiveId_) return std::move(datagram);
  if (TransportLogEnabled(TransportLogPackets)) Log(TransportLogPackets, "RECV %s", FormatPacketForLog(datagram).c_str());
  if (h.type != kUpcData && h.type != kUpcFin && h.type != kUpcState) return {};

  ChargeUsageTag(3, 4);
  const UpcSettings& s = GetUpcSettings();
  const uint32_t now = UpcNowUs();
  ArmSoon();
  lastReceive_ = now;
  everReceived_ = true;
  delayMeasurement_ = now - h.timestamp;
  if (!connecting_ && h.timestampDifference != 0) UpdateDelays(delayMeasurement_, h.timestampDifference);
  peerWindow_ = uint32_t(uint64_t(h.window) * s.PeerWindowScale / 10000);
  UpcParsedPacket parsed;
  const UpcParseResult result = ParseUpcPacket(datagram, parsed);
  if (result != UpcParseResult::Ok) {
    Log(TransportLogEvents, "%s", UpcParseResultText(result));
    return {};
  }
  sinceAck_ = 0;
  if (!records_.empty()) AcknowledgeSent(now, parsed, datagram);

  if (connecting_) {
    if (!records_.empty()) {
      Log(TransportLogEvents, "incorrect synack seq, ignoring");
      return {};
    }
    connecting_ = false;
    writableRequested_ = true;
    ackDue_ = true;
    ackNow_ = true;
    ackNumber_ = uint16_t(h.sequence - 1);
    lastAckSent_ = ackNumber_;
    if (connectCallback_) {
      UpcConnectCallback callback = std::move(connectCallback_);
      connectCallback_ = nullptr;
      callback(nullptr, 0);
      if (!self_) return {};
    }
  }
  if (h.type == kUpcFin) {
    finReceived_ = true;
    finSequence_ = h.sequence;
    return {};
  }
  const size_t payloadLength = datagram.size() - parsed.payloadOffset;
  if (h.type != kUpcData || payloadLength == 0) return {};

  const uint16_t seq = h.sequence;
  if (finReceived_ && int16_t(finSequence_ - seq) <= 0) {
    CloseWithError(neterr::kConnectionReset);
    return {};
  }
  const uint32_t limit = ReceiveLimitPackets();
  if (seq == ackNumber_ || uint16_t(seq - ackNumber_) > limit) {
    Log(TransportLogEvents, "dup data, discarding  advrw=%u seq=%x recvbufseq=%x ackseq=%x", lastAdvertised_, seq,
        slotBase_, ackNumber_);
    ackDue_ = ackNow_ = true;
    return {};
  }
  if (slots_.empty()) slotBase_ = uint16_t(ackNumber_ + 1);
  const uint16_t d = uint16_t(seq - slotBase_);
  if (d > limit) {
    Log(TransportLogEvents, "data outside local recv window, discarding  advrw=%u seq=%x recvbufseq=%x ackseq=%x",
        lastAdvertised_, seq, slotBase_, ackNumber_);
    ackDue_ = ackNow_ = true;
    return {};
  }
  if (lastAdvertised_ == 0) {
    Log(TransportLogEvents, "data on 0 adv recv window, discarding  advrw=%u seq=%x recvbufseq=%x ackseq=%x",
        lastAdvertised_, seq, slotBase_, ackNumber_);
    ackDue_ = ackNow_ = true;
    return {};
  }
  if (slots_.size() < size_t(d) + 1) slots_.resize(size_t(d) + 1);
  if (seq == uint16_t(ackNumber_ + 1)) {
    if (waiting_ == 0) readableDue_ = true;
    ackDue_ = true;
    if (now - lastInOrder_ > s.AckAfterDataGap) ackNow_ = true;
    lastInOrder_ = now;
    // The datagram becomes the slot: no copy into a new buffer.
    datagram.erase(0, parsed.payloadOffset);
    slots_[d] = std::move(datagram);
    size_t k = d;
    while (k < slots_.size() && !slots_[k].empty()) {
      ackNumber_ = uint16_t(ackNumber_ + 1);
      waiting_ += uint32_t(slots_[k].size());
      ++k;
    }
  } else if (!slots_[d].empty()) {
    Log(TransportLogEvents, "dup data in recv buf, discarding  seq=%x recvbufseq=%x ackseq=%x", seq, slotBase_,
        ackNumber_);
    ackDue_ = ackNow_ = true;
  } else {
    // The datagram becomes the slot: no copy into a new buffer.
    datagram.erase(0, parsed.payloadOffset);
    slots_[d] = std::move(datagram);
    ackDue_ = true;
    if (s.AckOutOfOrderAtOnce == 1) ackNow_ = true;
  }
  return {};
}

void UpcSocket::AcknowledgeSent(uint32_t now, const UpcParsedPacket& p, std::string_view datagram) {
  const std::string_view bitmap =
      p.sackOffset != 0 ? datagram.substr(p.sackOffset, p.sackLength) : std::string_view();
  uint32_t c = 0;
  for (size_t j = bitmap.size() * 8; j > 0; --j) {
    if (UpcSackBit(bitmap, j - 1)) {
      c = uint32_t(j - 1) + 2;
      break;
    }
  }
  const uint16_t ack = p.header.acknowledgement;
  const int32_t d = int16_t(uint16_t(ack - records_.front().sequence));
  if (d >= int32_t(records_.size())) return;
  uint32_t newBytes = 0;
  uint32_t newPackets = 0;
  uint32_t dropBytes = 0;
  if (d >= 0) {
    for (int32_t i = 0; i <= d; ++i) {
      SentPacketRecord& r = records_.front();
      if (r.sendCount != SentPacketRecord::kAcked) {
        OnPacketAcked(now, r, uint32_t(uint16_t(ack - r.sequence)) + c, 0);
        newBytes += r.length;
        ++newPackets;
      }
      dropBytes += r.length;
      records_.pop_front();
    }
  }
  auto dropMarked = [&] {
    while (!records_.empty() && records_.front().sendCount == SentPacketRecord::kAcked) {
      dropBytes += records_.front().length;
      records_.pop_front();
    }
  };
  dropMarked();
  if (!records_.empty() && c > 0) {
    // Records from ack + 2 up to the highest set bit.
    uint32_t distance = c - 1;
    uint32_t below = 0;
    size_t lastReached = 0;
    bool reached = false;
    for (size_t i = 0; i < records_.size(); ++i) {
      SentPacketRecord& r = records_[i];
      const uint16_t off = uint16_t(r.sequence - ack);
      if (off < 2) continue;
      const size_t j = off - 2;
      if (j + 2 > c) break;
      lastReached = i;
      reached = true;
      if (UpcSackBit(bitmap, j)) {
        if (r.sendCount != SentPacketRecord::kAcked) {
          OnPacketAcked(now, r, c - 1 - uint32_t(j), below);
          r.sendCount = SentPacketRecord::kAcked;
          newBytes += r.length;
          ++newPackets;
        }
      } else if (r.sendCount != SentPacketRecord::kAcked) {
        below += r.length;
      }
      (void)distance;
    }
    dropMarked();
    if (reached && !records_.empty()) {
      // Overtaking: walk from the last reached record down to the oldest.
      lastReached = std::min(lastReached, records_.size() - 1);
      uint32_t marked = 0;
      for (size_t i = lastReached + 1; i-- > 0;) {
        SentPacketRecord& r = records_[i];
        if (r.sendCount == SentPacketRecord::kAcked) {
          ++marked;
        } else if (marked != 0) {
          r.overtakeCount = std::max(r.overtakeCount, marked);
          if (r.firstOvertaken == 0) r.firstOvertaken = lastReceive_;
        }
      }
      const SentPacketRecord& oldest = records_.front();
      if (oldest.overtakeCount >= ReorderThreshold() && oldest.firstOvertaken != 0 &&
          lastReceive_ - oldest.firstOvertaken >= ReorderWait()) {
        lossScanDue_ = true;
      }
    }
  }
  if (dropBytes > 0) {
    dropBytes = std::min<uint32_t>(dropBytes, uint32_t(sendBuffer_.size()));
    sendBuffer_.DropFront(dropBytes);
    unsentOffset_ = unsentOffset_ > dropBytes ? unsentOffset_ - dropBytes : 0;
  }
  UpdateWindowOnAck(now, newBytes);
  ackedPackets_[0] += newPackets;
}

// -------------------------------------------------------------- estimators

void UpcSocket::UpdateDelays(uint32_t u, uint32_t r) {
  const UpcSettings& s = GetUpcSettings();
  auto clamp = [&s](int64_t q) {
    if (s.DelaySampleCenter > s.DelaySampleBelow && q < int64_t(s.DelaySampleCenter - s.DelaySampleBelow)) {
      return int64_t(s.DelaySampleCenter - s.DelaySampleBelow);
    }
    return std::min<int64_t>(q, int64_t(s.DelaySampleCenter) + s.DelaySampleAbove);
  };
  auto smooth = [&s](int32_t& sm, int64_t q) {
    if (q > sm) {
      sm = int32_t(sm + (q - sm) * s.DelaySmoothingPercent / 100);
    } else {
      sm = int32_t(sm - (sm - q) * s.DelaySmoothingPercent / 100);
    }
  };
  int64_t q = 0;
  if (incoming_.minimum != 0) {
    const int32_t diff = int32_t(u - incoming_.minimum);
    if (diff < 0) {
      const uint32_t shift = incoming_.minimum - u;
      for (uint32_t& v : outgoing_.slots) {
        if (v != 0) v += shift;
      }
      if (outgoing_.minimum != 0) outgoing_.minimum += shift;
    } else {
      q = diff;
    }
  }
  incoming_.Add(u);
  smooth(smoothedIn_, clamp(q));
  outgoing_.Add(r);
  smooth(smoothedOut_, clamp(int64_t(int32_t(r - outgoing_.minimum))));
}

uint32_t UpcSocket::ReceiveLimitPackets() const {
  const UpcSettings& s = GetUpcSettings();
  return std::min<uint32_t>(s.MaxWindowPackets, packetSize_ * s.WindowPacketsPercent / 100);
}

uint32_t UpcSocket::ReorderThreshold() const {
  return UpcReorderThreshold(window_, packetSize_, overtakePeak_.peak);
}

uint32_t UpcSocket::ReorderWait() const {
  const UpcSettings& s = GetUpcSettings();
  const uint64_t x = uint64_t(averageRtt_) * s.ReorderWaitLowPercent / 100;
  const uint64_t y = uint64_t(maxReorderDelay_) * s.ReorderWaitPerReorderDelay / 10000;
  if (y >= x) return uint32_t(std::min<uint64_t>(y, uint64_t(averageRtt_) * s.ReorderWaitHighPercent / 100));
  return uint32_t(x);
}

void UpcSocket::ExpireDelivered(uint32_t before) {
  while (!deliveredOrder_.empty() && int32_t(before - deliveredOrder_.front().second) > 0) {
    auto it = delivered_.find(deliveredOrder_.front().first);
    if (it != delivered_.end() && --it->second == 0) delivered_.erase(it);
    deliveredOrder_.pop_front();
  }
}

void UpcSocket::ClearDelivered() {
  delivered_.clear();
  deliveredOrder_.clear();
}

void UpcSocket::OnPacketAcked(uint32_t now, SentPacketRecord& r, uint32_t distance, uint32_t below) {
  if (r.lostAtCount != r.sendCount) bytesInFlight_ = bytesInFlight_ > r.length ? bytesInFlight_ - r.length : 0;
  if (distance == 0) {
    const uint32_t sample = std::clamp<uint32_t>(now - r.sampleTime, 1000, 2000000);
    if (r.sendCount == 1) {
      rttPeak_.Record(sample);
      maxRtt_ = std::max(maxRtt_, sample);
      rttSum_[0] += sample;
      rttCount_[0] += 1;
      rttSumUpdated_ = true;
      weightedSum_ += sample;
      weightedCount_ += 1;
      averageRtt_ = weightedCount_ ? uint32_t(weightedSum_ / weightedCount_) : 0;
      effectiveRtt_ = averageRtt_ > 350000 ? 949500 - (100000000 / (averageRtt_ + 400000)) * 4500 : averageRtt_;
    } else {
      if (sample < maxRtt_) return;
      rttPeak_.Record(sample);
      maxRtt_ = sample;
    }
  }
  if (r.sendCount != 1) return;
  ExpireDelivered(r.sampleTime);
  if (r.overtakeCount != 0) {
    overtakePeak_.Record(r.overtakeCount);
    maxOvertake_ = std::max(maxOvertake_, r.overtakeCount);
    const uint32_t delay = now - r.firstOvertaken;
    reorderPeak_.Record(delay);
    maxReorderDelay_ = std::max(maxReorderDelay_, delay);
  }
  if (int32_t(r.sampleTime - lastLoss_) <= 0) return;
  const uint32_t e = r.length + r.inFlightAtSend;
  if (below >= e) return;
  const uint32_t sample = (below == 0 && packetSize_ + e > r.windowAtSend) ? r.windowAtSend : e - below;
  deliveredOrder_.emplace_back(sample, now);
  ++delivered_[sample];
}

uint32_t UpcSocket::Grow(uint32_t target, uint32_t bytes) const {
  const UpcSettings& s = GetUpcSettings();
  const uint32_t p = packetSize_;
  uint32_t n = std::max(p + std::min(p, bytes), target);
  if (n < s.SlowStartPackets * p) n = std::max(n, window_ + std::min(bytes, p * s.SlowStartStepPercent / 100));
  return n;
}

void UpcSocket::UpdateWindowOnAck(uint32_t now, uint32_t bytes) {
  if (bytes == 0) return;
  const UpcSettings& s = GetUpcSettings();
  const uint32_t p = packetSize_;
  ExpireDelivered(now - maxRtt_ - 100000);
  const uint32_t h = delivered_.empty() ? 0 : delivered_.rbegin()->first;
  const uint32_t before = window_;
  if (windowLimit_ > h) {
    const uint32_t target =
        h + std::max<uint32_t>(s.RecoveryGapPercent * (windowLimit_ - h) / 100, std::max(5u, p * s.RecoveryMinPercent / 100));
    uint32_t holdFor = 0;
    if (holdStart_ != 0) {
      holdFor = now - holdStart_;
      if (s.LimitHoldRtts != 0 && uint64_t(s.LimitHoldRtts) * (effectiveRtt_ + 10000) < holdFor) {
        holdStart_ = 0;
        if (target + 2 * p < windowLimit_) {
          windowLimit_ = target + uint32_t(uint64_t(s.LimitDecayKeepPercent) * (windowLimit_ - target) / 100);
          Log(TransportLogCongestion, "decay lt to %u", windowLimit_);
        }
      }
    } else {
      holdStart_ = now;
    }
    const uint32_t n = Grow(target, bytes);
    Log(TransportLogCongestion,
        "ack-rec time %u bytes %u  rrw %u umcw %u  mcw %u ccw %u bif %u ncw %u sb %u hawp %u lt %u oe %u   recdur %u "
        "recmargin %d",
        now, bytes, peerWindow_, sendBufferSize_, before, unsentOffset_, bytesInFlight_, n, uint32_t(sendBuffer_.size()),
        h, windowLimit_, n - before, holdFor, int32_t(h - windowLimit_));
    window_ = n;
    growthStart_ = 0;
    growthBase_ = n;
    return;
  }
  holdStart_ = 0;
  if (int32_t(h - 2 * p) > int32_t(windowLimit_)) windowLimit_ = h - 2 * p;
  uint32_t margin = 0;
  if (h < growthBase_) {
    growthBase_ = h;
  } else {
    margin = h - growthBase_;
  }
  uint32_t duration = 0;
  if (growthStart_ != 0) {
    duration = now - growthStart_;
  } else {
    growthStart_ = now;
  }
  uint32_t step = 0;
  const uint64_t early = uint64_t(s.ProbeSlowTime) + s.ProbeExtraTime +
                         uint64_t(s.ProbeRttPercent + s.ProbeSlowRttPercent) * effectiveRtt_ / 100;
  if (duration < early) {
    if (int32_t(h - p) < int32_t(growthBase_)) growthBase_ = h - p;
    const bool slow = duration < uint64_t(s.ProbeSlowTime) + uint64_t(s.ProbeSlowRttPercent) * effectiveRtt_ / 100;
    step = std::max(5u, p * (slow ? s.ProbeSlowGrowthPercent : s.ProbeGrowthPercent) / 100);
  } else {
    step = std::max(std::min<uint32_t>(uint32_t(uint64_t(h) * s.GrowthCapPercent / 100),
                                       uint32_t(uint64_t(s.GrowthMarginPercent) * margin / 100)),
                    std::max(5u, p * s.GrowthMinPercent / 100));
  }
  uint32_t n = Grow(h + step, bytes);
  n = std::min({n, peerWindow_, sendBufferSize_, p * ReceiveLimitPackets()});
  Log(TransportLogCongestion,
      "ack-exp time %u bytes %u  rrw %u umcw %u  mcw %u ccw %u bif %u ncw %u sb %u hawp %u lt %u oe %u   expdur %u "
      "expmargin %u",
      now, bytes, peerWindow_, sendBufferSize_, before, unsentOffset_, bytesInFlight_, n, uint32_t(sendBuffer_.size()),
      h, windowLimit_, n - before, duration, margin);
  window_ = n;
}

void UpcSocket::LossReaction(uint32_t now, SentPacketRecord& r) {
  const UpcSettings& s = GetUpcSettings();
  const uint32_t ws = r.windowAtSend;
  windowLimit_ = uint32_t(uint64_t(ws) * s.LossLimitPercent / 100);
  uint32_t n = packetSize_;
  if (ws / 2 >= packetSize_) n = std::min(ws / 2, window_);
  window_ = n;
  ClearDelivered();
  lostPackets_[0] += 1;
  weightedLost_ += 1;
  ++lostTotal_;
  bytesInFlight_ = bytesInFlight_ > r.length ? bytesInFlight_ - r.length : 0;
  lastLoss_ = now;
}

void UpcSocket::ClampWindow() {
  window_ = std::max(window_, packetSize_);
  window_ = std::min(window_, peerWindow_);
  window_ = std::min(window_, sendBufferSize_);
}

void UpcSocket::StatisticsStep(uint32_t now) {
  const UpcSettings& s = GetUpcSettings();
  const uint32_t span = (s.BaseDelayHistorySeconds / 18) * 1000000u;
  if (now - outgoing_.lastShift >= span) outgoing_.Shift(now);
  if (now - incoming_.lastShift >= span) incoming_.Shift(now);
  if (now - packetWindowsRotated_ > 949999) {
    packetWindowsRotated_ = now;
    for (auto* w : {&ackedPackets_, &lostPackets_}) {
      for (size_t i = w->size() - 1; i > 0; --i) (*w)[i] = (*w)[i - 1];
      (*w)[0] = 0;
    }
    weightedAcked_ = WeightedTotal(ackedPackets_, false);
    weightedLost_ = WeightedTotal(lostPackets_, false);
  }
  if (now - rttPeak_.stamp > 799999) {
    rttPeak_.stamp = now;
    if (rttPeak_.updated) {
      rttPeak_.Advance(now);
      maxRtt_ = rttPeak_.peak;
    }
  }
  if (now - rttWindowsRotated_ > 799999) {
    rttWindowsRotated_ = now;
    if (rttSumUpdated_) {
      weightedSum_ = 0;
      for (size_t i = 0; i < 7; ++i) weightedSum_ += rttSum_[i];
      weightedSum_ += uint64_t(rttSum_[7]) * 2 / 3 + uint64_t(rttSum_[8]) * 2 / 5 + uint64_t(rttSum_[9]) * 2 / 9;
      weightedCount_ = WeightedTotal(rttCount_, true);
      averageRtt_ = weightedCount_ ? uint32_t(weightedSum_ / weightedCount_) : 0;
      for (auto* w : {&rttSum_, &rttCount_}) {
        for (size_t i = w->size() - 1; i > 0; --i) (*w)[i] = (*w)[i - 1];
        (*w)[0] = 0;
      }
      rttSumUpdated_ = false;
    }
  }
  if (now - overtakePeak_.stamp > 1499999) {
    overtakePeak_.Advance(now);
    maxOvertake_ = overtakePeak_.peak;
  }
  if (now - reorderPeak_.stamp > 1499999) {
    reorderPeak_.Advance(now);
    maxReorderDelay_ = reorderPeak_.peak;
  }
  // Idle decay.
  if (records_.empty() && now - lastDataSend_ > 2999999) {
    if (idleSince_ == 0) {
      idleSince_ = now;
    } else if (now - idleSince_ > 949999) {
      idleSince_ = now;
      window_ = std::max(window_ * 9 / 10, 2 * packetSize_);
      windowLimit_ = std::min(windowLimit_, 2 * window_);
    }
  } else {
    idleSince_ = 0;
  }
  if (statistics_) {
    const uint32_t values[] = {window_,
                               std::min<uint32_t>(unsentOffset_, uint32_t(sendBuffer_.size())),
                               bytesInFlight_,
                               LossRate(),
                               maxRtt_,
                               averageRtt_,
                               std::min<uint32_t>((UpcNowUs() - lastLoss_) / 1000, 10000),
                               uint32_t(smoothedOut_),
                               uint32_t(smoothedIn_)};
    for (size_t i = 0; i < 9; ++i) statistics_->series[i]->SetValue(values[i]);
  }
  if (!connecting_ && !notStarted_) {
    Log(TransportLogStats, "stats %u %u %u  %u %u %u %u %u %u %u   %u %u %u  %u %u  %u %u  %u %d %u %d",
        recvBufferSize_, lastAdvertised_, waiting_, sendBufferSize_, peerWindow_, window_, unsentOffset_,
        bytesInFlight_, uint32_t(sendBuffer_.size()), writableRequested_ ? 1u : 0u, maxRtt_, averageRtt_,
        effectiveRtt_, weightedAcked_ + weightedLost_ ? weightedLost_ * 10000 / (weightedAcked_ + weightedLost_) : 0,
        now - lastLoss_, maxOvertake_, maxReorderDelay_, incoming_.minimum, smoothedIn_, outgoing_.minimum,
        smoothedOut_);
  }
}

// --------------------------------------------------------------------- pump

uint32_t UpcSocket::TimeoutFor(const SentPacketRecord& r) const {
  const size_t i = std::min<size_t>(r.sendCount, 9);
  return r.kind == 0 ? synTimeouts_[i] : r.kind == 2 ? finTimeouts_[i] : dataTimeouts_[i];
}

void UpcSocket::Pump() {
  if (!self_) return;
  InterfacePtr<IObj> hold(self_);
  ChargeUsageTag(3, 5);
  const bool outerPump = !pumping_;
  pumping_ = true;
  struct EndPump {
    UpcSocket& socket;
    bool outer;
    ~EndPump() {
      if (outer) socket.pumping_ = false;
    }
  } endPump{*this, outerPump};
  const UpcSettings& s = GetUpcSettings();
  if (s.AlwaysPoll == 1) ArmFast();
  const uint32_t now = UpcNowUs();
  if (!CloseAndTimeouts(now)) return;
  ChargeUsageTag(3, 13);

  if (readableDue_) {
    readableDue_ = false;
    if (waiting_ > 0 && user_) {
      IStrmSocketUser* user = user_;
      std::string bytes = Read(waiting_);
      user->OnReceived(std::move(bytes));
      if (!self_) return;
      if (user_ != user) {
        ArmSoon();
        return;
      }
    }
  }
  if (!blocked_) {
    if (!finReceived_) {
      if (ackNow_ && OutOfOrderWaiting()) {
        ArmSoon();
      } else {
        ClampWindow();
        if (notStarted_ && !closing_) {
          if (!SendPacket(now, uint16_t(lastSequence_ + 1), 0, 0, false, true)) {
            blocked_ = true;
            return;
          }
          notStarted_ = false;
          connecting_ = true;
          lastSequence_ = uint16_t(lastSequence_ + 1);
          SentPacketRecord r;
          r.sequence = lastSequence_;
          r.length = 0;
          r.sendCount = 1;
          r.kind = 0;
          r.sampleTime = r.timerStart = now;
          r.windowAtSend = window_;
          r.inFlightAtSend = bytesInFlight_;
          records_.push_back(r);
        } else if (!notStarted_) {
          if (lossScanDue_ || now - lastLossScan_ > s.LossCheckInterval) {
            if (!LossScan(now)) return;
          }
          if (retransmitNeeded_ && !Retransmit(now)) return;
          if (!SendNewData(now)) return;
        }
        if (!self_) return;
        if (!records_.empty() || !sendBuffer_.empty()) ArmFast();
      }
    }
    if (!self_) return;
    // Acknowledgement.
    const bool wanted = ackDue_ || ackNumber_ != lastAckSent_ || now - lastSend_ > s.KeepAliveInterval - maxRtt_;
    if (!wanted) {
      ackDueSince_ = 0;
    } else if (!notStarted_ && !connecting_) {
      if (ackDueSince_ == 0) ackDueSince_ = now;
      if (ackNow_ || finReceived_ || uint16_t(ackNumber_ - lastAckSent_) >= s.AckEveryPackets ||
          OutOfOrderWaiting() || now - ackDueSince_ >= s.DelayedAckTimeout) {
        if (!SendPacket(now, uint16_t(lastSequence_ + 1), 0, 0, false, false)) {
          blocked_ = true;
          return;
        }
        ackDueSince_ = 0;
      } else {
        ArmFast();
      }
    }
  }
  if (now - lastStats_ > s.StatsInterval) {
    StatisticsStep(now);
    lastStats_ = now;
  }
}

bool UpcSocket::LossScan(uint32_t now) {
  const UpcSettings& s = GetUpcSettings();
  lossScanDue_ = false;
  lastLossScan_ = now;
  const uint32_t m = std::clamp<uint32_t>(uint32_t(uint64_t(maxRtt_) * s.RetransmitRttPercent / 100), 20000, 2500000);
  const uint32_t e = effectiveRtt_;
  dataTimeouts_ = {0, m + 200000, m + e + 200000, m + 2 * e + 1000000, 4000000, 5000000,
                   5000000, 5000000, 5000000, 5000000};
  synTimeouts_ = {0, s.SynRetry1, s.SynRetry2, s.SynRetry3, s.SynRetry4, s.SynRetry5,
                  5000000, 5000000, 5000000, 5000000};
  finTimeouts_ = {500000, 1500000, 2000000, 3000000, 5000000, 5000000, 5000000, 5000000, 5000000, 5000000};
  retransmitNeeded_ = false;
  const uint32_t threshold = ReorderThreshold();
  const uint32_t wait = ReorderWait();
  for (SentPacketRecord& r : records_) {
    if (r.sendCount == SentPacketRecord::kAcked) continue;
    if (r.lostAtCount >= r.sendCount) {
      retransmitNeeded_ = true;
      continue;
    }
    bool lost = false;
    bool byReorder = false;
    const bool timedOut = now - r.timerStart >= TimeoutFor(r);
    if (r.overtakeCount >= threshold && r.firstOvertaken != 0 && now - r.firstOvertaken >= wait) {
      lost = (r.kind == 1 && r.sendCount == 1) || timedOut;
      byReorder = lost;
      if (!lost) continue;
    } else {
      lost = timedOut;
      if (!lost && r.sendCount == 1) break;
      if (!lost) continue;
    }
    const uint32_t limit = r.kind == 2 ? 4 : 5;
    const size_t next = std::min<size_t>(r.sendCount + 1, 9);
    const uint32_t nextEntry = r.kind == 0 ? synTimeouts_[next] : r.kind == 2 ? finTimeouts_[next] : dataTimeouts_[next];
    if (r.sendCount >= limit || nextEntry == 0) {
      CloseWithError(neterr::kConnectionAborted);
      return false;
    }
    retransmitNeeded_ = true;
    r.lostAtCount = r.sendCount;
    const uint32_t before = window_;
    LossReaction(now, r);
    Log(TransportLogLoss,
        "lost seq=%x sends=%u frt=%u aj=%u maj=%u la=%u mla=%u dfw=%u daj=%u scwm=%u scwp=%u ocwm=%u ncwm=%u",
        r.sequence, r.sendCount, byReorder ? 1u : 0u, r.firstOvertaken ? now - r.firstOvertaken : 0u, wait,
        r.overtakeCount, threshold, maxOvertake_, maxReorderDelay_, r.windowAtSend, r.inFlightAtSend, before, window_);
  }
  return true;
}

bool UpcSocket::Retransmit(uint32_t now) {
  const UpcSettings& s = GetUpcSettings();
  uint32_t offset = 0;
  for (SentPacketRecord& r : records_) {
    const uint32_t at = offset;
    offset += r.length;
    if (r.sendCount == SentPacketRecord::kAcked || r.lostAtCount < r.sendCount) continue;
    if (r.length != 0) {
      if (window_ == 0 || at + r.length > sendBufferSize_ || at + r.length > peerWindow_ ||
          sinceAck_ >= s.BurstPackets || bytesInFlight_ + r.length > window_) {
        break;
      }
    }
    if (!SendPacket(now, r.sequence, at, r.length, r.kind == 2, r.kind == 0)) {
      blocked_ = true;
      return false;
    }
    bytesInFlight_ += r.length;
    ++sinceAck_;
    ++r.sendCount;
    ++retransmitted_;
    r.sampleTime = r.timerStart = now;
    r.windowAtSend = window_;
    r.inFlightAtSend = bytesInFlight_;
    lastDataSend_ = now;
  }
  return true;
}

bool UpcSocket::SendNewData(uint32_t now) {
  const UpcSettings& s = GetUpcSettings();
  const uint32_t p = packetSize_;
  // Bounded by the send buffer: each turn sends a packet or ends.
  for (size_t turns = 0; turns < 100000; ++turns) {
    uint32_t unsent = uint32_t(sendBuffer_.size()) - unsentOffset_;
    if (unsent < p && !connecting_) {
      if (closing_) {
        if (finPending_ && sendBuffer_.empty()) {
          finPending_ = false;
          if (!SendPacket(now, uint16_t(lastSequence_ + 1), 0, 0, true, false)) {
            blocked_ = true;
            return false;
          }
          lastSequence_ = uint16_t(lastSequence_ + 1);
          SentPacketRecord r;
          r.sequence = lastSequence_;
          r.sendCount = 1;
          r.kind = 2;
          r.sampleTime = r.timerStart = now;
          r.windowAtSend = window_;
          r.inFlightAtSend = bytesInFlight_;
          records_.push_back(r);
          return true;
        }
      } else if (writableRequested_) {
        writableRequested_ = false;
        if (user_) user_->OnWritable();
        if (!self_ || closing_) return false;
        unsent = uint32_t(sendBuffer_.size()) - unsentOffset_;
      }
    }
    const uint32_t n = std::min(unsent, p);
    if (n == 0) return true;
    // The receiver stores packets up to its window limit past its
    // acknowledgement and throws away the rest, and its acknowledgement is
    // at least the one before the oldest packet still unacknowledged here.
    // Past a hole the flight can stay small while the sequence numbers run
    // on: the new packet must stay within that limit.
    if (!records_.empty() && uint16_t(lastSequence_ + 1 - records_.front().sequence) >= ReceiveLimitPackets()) {
      return true;
    }
    const uint32_t offset = unsentOffset_;
    if (ackDue_ && !OutOfOrderWaiting()) {
      if (offset + n > sendBufferSize_ || offset + n > peerWindow_ || bytesInFlight_ + n > window_) return true;
    } else {
      if (n < p && now - unsentSince_ < s.PartialPacketDelay) return true;
      if (sinceAck_ >= s.BurstPackets) return true;
      if (offset + p > sendBufferSize_ || offset + p > peerWindow_ || bytesInFlight_ + p > window_) return true;
    }
    if (!SendPacket(now, uint16_t(lastSequence_ + 1), offset, n, false, false)) {
      blocked_ = true;
      return false;
    }
    lastSequence_ = uint16_t(lastSequence_ + 1);
    SentPacketRecord r;
    r.sequence = lastSequence_;
    r.length = n;
    r.sendCount = 1;
    r.kind = 1;
    r.sampleTime = r.timerStart = now;
    r.windowAtSend = window_;
    r.inFlightAtSend = bytesInFlight_;
    records_.push_back(r);
    bytesInFlight_ += n;
    ++sinceAck_;
    unsentOffset_ += n;
    lastDataSend_ = now;
  }
  return true;
}

// ---------------------------------------------------------------- closing

bool UpcSocket::CloseAndTimeouts(uint32_t now) {
  const UpcSettings& s = GetUpcSettings();
  if (finReceived_ && (closing_ || (finSequence_ == uint16_t(ackNumber_ + 1) && waiting_ == 0))) {
    ackNumber_ = finSequence_;
    if (!SendPacket(now, uint16_t(lastSequence_ + 1), 0, 0, false, false)) {
      blocked_ = true;
      return false;
    }
    Log(TransportLogEvents, "incoming close completed OK");
    CloseWithError(0);
    return false;
  }
  if (closing_ && !finReceived_) {
    if (now - closeStart_ > s.IdleTimeout) {
      CloseWithError(neterr::kConnectionAborted);
      return false;
    }
    ArmFast();
    if (connecting_ || notStarted_) {
      Log(TransportLogEvents, "outgoing conn attempt aborted");
      CloseWithError(0);
      return false;
    }
    if (!finPending_ && sendBuffer_.empty() && records_.empty()) {
      Log(TransportLogEvents, "outgoing close completed OK");
      CloseWithError(0);
      return false;
    }
  }
  if (everReceived_ && now - lastReceive_ > s.IdleTimeout) {
    CloseWithError(neterr::kConnectionAborted);
    return false;
  }
  return true;
}

void UpcSocket::Close() {
  if (self_) {
    if (connectCallback_) {
      connectCallback_ = nullptr;
      CloseWithError(0);
    } else if (user_) {
      user_ = nullptr;
      closing_ = true;
      finPending_ = true;
      closeStart_ = UpcNowUs();
      ArmSoon();
      Log(TransportLogEvents, "locally initiated lingering close, %u bytes left to send",
          uint32_t(sendBuffer_.size()));
    }
    return;
  }
  user_ = nullptr;
  CloseWithError(0);
}

void UpcSocket::CloseWithError(NetErrorCode code) {
  const ScopedUsageTag usage(3, 7);
  if (code != 0) Log(TransportLogEvents, "closed on error %d : %s", int(code), NetErrorText(code).c_str());
  soon_.Cancel();
  fast_.Cancel();
  tick_.Cancel();
  if (link_) {
    InterfacePtr<IMessageSocket> link = std::move(link_);
    link->SetUser(nullptr);
    link->Close();
  }
  if (connectCallback_) {
    UpcConnectCallback callback = std::move(connectCallback_);
    connectCallback_ = nullptr;
    callback(nullptr, code);
  } else if (user_) {
    IStrmSocketUser* user = std::exchange(user_, nullptr);
    user->OnClosed(code);
  }
  if (self_) {
    auto& list = UpcRegistrationList();
    list.remove(this);
    InterfacePtr<IObj> self = std::move(self_);
  }
}

void UpcSocket::OnProviderClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold(self_);
  if (link_) {
    link_->SetUser(nullptr);
    link_ = nullptr;
  }
  Log(TransportLogEvents, "UPC socket forced close by UDP provider socket, error=%d:%s", int(code),
      NetErrorText(code).c_str());
  CloseWithError(notStarted_ || connecting_ ? neterr::kConnectionRefused : neterr::kConnectionReset);
}

// ------------------------------------------------------------ user's bytes

std::string UpcSocket::Write(std::string&& bytes, uint32_t limit) {
  if (closing_ || connecting_ || notStarted_ || finReceived_ || !self_) return std::move(bytes);
  if (sendBuffer_.size() >= sendBufferSize_) {
    writableRequested_ = true;
    return std::move(bytes);
  }
  if (unsentOffset_ >= sendBuffer_.size()) unsentSince_ = UpcNowUs();
  const size_t k = std::min<size_t>(limit, sendBufferSize_ - sendBuffer_.size());
  if (k >= bytes.size()) {
    sendBuffer_.Append(std::move(bytes));
    if (!pumping_) ArmSoon();
    return {};
  }
  sendBuffer_.Append(bytes, 0, k);
  writableRequested_ = true;
  if (!pumping_) ArmSoon();
  bytes.erase(0, k);
  return std::move(bytes);
}

std::string UpcSocket::Read(uint32_t count) {
  if (waiting_ == 0 || count == 0) return {};
  if (!pumping_) ArmSoon();
  std::string out;
  size_t taken = 0;
  while (taken < slots_.size() && out.size() < count) {
    const uint16_t seq = uint16_t(slotBase_ + taken);
    if (int16_t(uint16_t(seq - ackNumber_)) > 0) break;
    std::string& slot = slots_[taken];
    const size_t room = count - out.size();
    if (slot.size() <= room) {
      // A read of one slot takes it whole; a longer one is joined in one
      // buffer of its final size.
      if (out.empty() && slot.size() >= std::min(count, waiting_)) {
        out = std::move(slot);
      } else {
        if (out.empty()) out.reserve(std::min(count, waiting_));
        out += slot;
      }
      ++taken;
    } else {
      out.append(slot, 0, room);
      slot.erase(0, room);
      break;
    }
  }
  slots_.erase(slots_.begin(), slots_.begin() + std::ptrdiff_t(taken));
  slotBase_ = uint16_t(slotBase_ + taken);
  waiting_ = waiting_ > out.size() ? waiting_ - uint32_t(out.size()) : 0;
  if (lastAdvertised_ <= 1499 && recvBufferSize_ >= waiting_ + 2000) ackDue_ = ackNow_ = true;
  return out;
}

void UpcSocket::SetSendBufferSize(uint32_t size) {
  if (size == sendBufferSize_) return;
  Log(TransportLogEvents, "SetSendBufferSize(%u)", size);
  sendBufferSize_ = std::clamp(size, kUpcMinBuffer, kUpcMaxBuffer);
}

void UpcSocket::SetRecvBufferSize(uint32_t size) {
  if (size == recvBufferSize_) return;
  Log(TransportLogEvents, "SetRecvBufferSize(%u)", size);
  recvBufferSize_ = std::clamp(size, kUpcMinBuffer, kUpcMaxBuffer);
}

}  // namespace bh
