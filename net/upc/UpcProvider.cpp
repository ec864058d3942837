#include "net/upc/UpcProvider.h"

#include <algorithm>

#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "net/NetworkLoop.h"
#include "net/upc/UdpPortViews.h"
#include "net/upc/UpcPacket.h"
#include "net/upc/UpcSettings.h"
#include "net/upc/UpcSocket.h"
#include "net/upc/UpcTransportLog.h"

namespace bh {

uint16_t ComputeSynCookie(uint16_t id, const PackedAddress& address, const std::string& secret) {
  std::string input;
  input.push_back(char(id & 0xFF));
  input.push_back(char(id >> 8));
  input += address;
  input += secret;
  const std::string digest = Sha1Digest(input);
  uint16_t cookie = 0;
  for (size_t i = 0; i + 1 < digest.size(); i += 2) {
    cookie ^= uint16_t(uint8_t(digest[i]) | (uint8_t(digest[i + 1]) << 8));
  }
  return cookie;
}

void SynCookieSecrets::Rotate(uint64_t nowSeconds) {
  if (!secrets.empty() && nowSeconds - lastRotation < 5) return;
  lastRotation = nowSeconds;
  secrets.push_front(RandomBytes(20));
  while (secrets.size() > 3) secrets.pop_back();
  accepted.emplace_front();
  while (accepted.size() > 3) accepted.pop_back();
}

bool ProviderRateLimiter::Allow(const PackedAddress& address, const void* logObject) {
  const UpcSettings& s = GetUpcSettings();
  if (current_ + previous_ > s.RateOverall) {
    TransportLog(TransportLogPackets, logObject, address, "overall rate-limit reached @ %u", current_ + previous_);
    return false;
  }
  uint32_t& c = counts_[address.substr(0, address.size() / 2)];
  if (c > s.RatePerPrefix) {
    TransportLog(TransportLogPackets, logObject, address, "rate-limit reached @ %u", c);
    return false;
  }
  ++c;
  ++current_;
  return true;
}

bool ProviderRateLimiter::AllowReset(const std::string& key, const void* logObject, const PackedAddress& address) {
  uint32_t& c = counts_[key];
  if (c > 2) {
    TransportLog(TransportLogPackets, logObject, address, "per-cid rst-limit reached @ %u", c);
    return false;
  }
  ++c;
  return true;
}

void ProviderRateLimiter::Tick(uint64_t nowSeconds) {
  previous_ = current_ / 2;
  current_ = 0;
  if (nowSeconds - cleared_ >= GetUpcSettings().RateWindowSeconds) {
    counts_.clear();
    cleared_ = nowSeconds;
  }
}

InterfacePtr<UpcProvider> CreateUpcProvider(InterfacePtr<UdpPortMux> mux) {
  auto* made = new RefCounted<UpcProvider>(std::move(mux));
  return InterfacePtr<UpcProvider>(static_cast<IListeningSocket*>(made));
}

UpcProvider::UpcProvider(InterfacePtr<UdpPortMux> mux) : mux_(std::move(mux)) {
  tick_.SetOwner(&GetNetworkApplication().GetFastTickList());
  secrets_.Rotate(MonotonicSeconds());
  limiter_.SetClearTime(MonotonicSeconds());
  // A port whose socket failed to open (or has gone) would leave the
  // provider listening on nothing: it starts closed instead.
  if (!mux_ || !mux_->HasSocket()) {
    mux_ = nullptr;
    return;
  }
  view_ = CreateUdpPortView(mux_, kPriority);
  view_->SetUser(&linkHandler_);
  tick_.Post();
}

UpcProvider::~UpcProvider() { Close(); }

void* UpcProvider::Cast(InterfaceId id) {
  if (id == kId) return this;
  if (id == ISocket::kId) return static_cast<ISocket*>(this);
  return ObjectImpl::Cast(id);
}

void UpcProvider::Close() {
  if (tick_.IsQueued()) tick_.GetOwner()->Cancel(&tick_);
  if (view_) {
    InterfacePtr<IMultiPointMessageSocket> view = std::move(view_);
    view->SetUser(nullptr);
    view->Close();
  }
  filter_ = nullptr;
  user_ = nullptr;
  mux_ = nullptr;
  synAnswers_.clear();
  resets_.clear();
}

void UpcProvider::LinkHandler::OnClosed(NetErrorCode code) {
  // The view is detached already: it is let go without closing it.
  InterfacePtr<IObj> hold(static_cast<IListeningSocket*>(&owner_));
  if (owner_.view_) {
    owner_.view_->SetUser(nullptr);
    owner_.view_ = nullptr;
  }
  IListeningSocketUser* user = std::exchange(owner_.user_, nullptr);
  owner_.Close();
  if (user) user->OnClosed(code);
}

bool UpcProvider::Filtered(const PackedAddress& from) {
  if (filter_ && !filter_(from)) {
    TransportLog(TransportLogEvents, this, from, "ipfilter drop");
    return true;
  }
  return false;
}

std::string UpcProvider::HandleUnmatchedPacket(const PackedAddress& from, std::string&& p) {
  ChargeUsageTag(3, 6);
  // A closed provider answers nothing and makes no connection.
  if (!mux_) return std::move(p);
  if (TransportLogEnabled(TransportLogPackets)) {
    TransportLog(TransportLogPackets, this, from, "LRECV %s", FormatPacketForLog(p).c_str());
  }
  if (p.size() < kUpcHeaderSize) return std::move(p);
  InterfacePtr<IObj> hold(static_cast<IListeningSocket*>(this));
  const UpcHeader h = ReadUpcHeader(p);
  const uint32_t nowUs = uint32_t(MonotonicMicroseconds());
  const uint32_t nowMs = uint32_t(MonotonicMilliseconds());
  if (h.type == kUpcSyn) {
    if (Filtered(from)) return {};
    if (!limiter_.Allow(from, this)) {
      TransportLog(TransportLogEvents, this, from, "exceed ratelimit drop");
      return {};
    }
    UpcHeader answer;
    answer.type = kUpcState;
    answer.connectionId = h.connectionId;
    answer.timestamp = nowUs;
    answer.timestampDifference = nowUs - h.timestamp;
    answer.window = 4096;
    answer.sequence = ComputeSynCookie(h.connectionId, from, secrets_.secrets.front());
    answer.acknowledgement = h.sequence;
    synAnswers_.push_back(QueuedAnswer{nowMs + pendingDelay_, MakeUpcPacket(answer), from});
    FlushSendQueues();
    return {};
  }
  if (h.type == kUpcData || h.type == kUpcState) {
    if (Filtered(from)) return {};
    if (!limiter_.Allow(from, this)) {
      TransportLog(TransportLogEvents, this, from, "exceed ratelimit drop");
      return {};
    }
    const uint16_t id = uint16_t(h.connectionId - 1);
    std::string acceptedKey = from;
    acceptedKey.push_back(char(id & 0xFF));
    acceptedKey.push_back(char(id >> 8));
    const bool seen = std::any_of(secrets_.accepted.begin(), secrets_.accepted.end(),
                                  [&](const std::set<std::string>& g) { return g.count(acceptedKey) != 0; });
    if (!seen) {
      for (const std::string& secret : secrets_.secrets) {
        if (ComputeSynCookie(id, from, secret) == uint16_t(h.acknowledgement + 1)) {
          Accept(from, std::move(p), acceptedKey);
          return {};
        }
      }
    }
  }
  if (h.type == kUpcData || h.type == kUpcFin || h.type == kUpcState) {
    if (Filtered(from)) return {};
    std::string resetKey = from + p.substr(2, 2);
    if (!limiter_.AllowReset(resetKey, this, from)) {
      TransportLog(TransportLogEvents, this, from, "exceed addr+cid ratelimit drop");
      return {};
    }
    if (!limiter_.Allow(from, this)) {
      TransportLog(TransportLogEvents, this, from, "exceed ratelimit drop");
      return {};
    }
    UpcHeader reset;
    reset.type = kUpcReset;
    reset.connectionId = h.connectionId;
    reset.timestamp = nowUs;
    reset.timestampDifference = nowUs - h.timestamp;
    reset.acknowledgement = h.sequence;
    resets_.push_back(QueuedAnswer{nowMs, MakeUpcPacket(reset), from});
    FlushSendQueues();
    return {};
  }
  if (h.type == kUpcReset) {
    if (Filtered(from)) return {};
    TransportLog(TransportLogPackets, this, from, "dropping unmatched rst");
    return {};
  }
  return std::move(p);
}

void UpcProvider::Accept(const PackedAddress& from, std::string&& p, const std::string& acceptedKey) {
  secrets_.accepted.front().insert(acceptedKey);
  TransportLog(TransportLogEvents, this, from, "synack OK, creating obj and forwarding packet");
  auto* socket = new RefCounted<UpcSocket>();
  InterfacePtr<IStrmSocket> stream(static_cast<IStrmSocket*>(socket));
  socket->InstallLink(CreateUdpPeerView(mux_, from, kPriority));
  socket->Start();
  UpcParsedPacket parsed;
  parsed.header = ReadUpcHeader(p);
  socket->InitAccepted(parsed, uint32_t(MonotonicMicroseconds()));
  socket->HandlePacket(std::move(p));
  if (user_ && socket->IsOpen()) {
    user_->OnAccepted(InterfacePtr<ISocket>(static_cast<IStrmSocket*>(socket)));
  }
}

void UpcProvider::FlushSendQueues() {
  if (blocked_ || !view_) return;
  const uint32_t now = uint32_t(MonotonicMilliseconds());
  for (auto* queue : {&synAnswers_, &resets_}) {
    while (!queue->empty()) {
      QueuedAnswer& entry = queue->front();
      const int32_t d = int32_t(now - entry.due);
      if (d >= -9999 && d <= -1) break;
      if (d > 999 || d < -9999) {
        queue->pop_front();
        continue;
      }
      std::string packet = entry.packet;
      std::string rest = view_->SendTo(entry.to, std::move(packet));
      if (!rest.empty()) {
        blocked_ = true;
        return;
      }
      if (TransportLogEnabled(TransportLogPackets)) {
        TransportLog(TransportLogPackets, this, entry.to, "LSEND %s", FormatPacketForLog(entry.packet).c_str());
      }
      queue->pop_front();
    }
  }
}

void UpcProvider::OnTick() {
  InterfacePtr<IObj> hold(static_cast<IListeningSocket*>(this));
  const uint64_t seconds = MonotonicSeconds();
  limiter_.Tick(seconds);
  secrets_.Rotate(seconds);
  FlushSendQueues();
}

}  // namespace bh
