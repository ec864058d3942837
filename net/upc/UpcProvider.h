#pragma once
// The accepting side of the transport on a shared UDP port. It keeps no
// per-peer state until a handshake is proven: a syn is answered at once with
// a state packet whose sequence number is a SYN cookie (a digest of the
// sender, its connection id and a rotating secret); the first data or state
// packet that returns the cookie makes the connection and hands it to the
// user. Anything else for an unknown connection gets a reset. An address
// filter and rate limits (per /24 or /72 prefix, overall, and per address and
// connection id for resets) bound what an unknown sender can make it send.
// Main thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "core/app/PostedTask.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IMessageSocket.h"
#include "net/upc/UdpPortMux.h"
#include "net/upc/UpcDataProperty.h"

namespace bh {

// SHA-1 over the id (least significant byte first), the address and the
// secret, folded to 16 bits by exclusive or of its ten 16-bit words.
uint16_t ComputeSynCookie(uint16_t id, const PackedAddress& address, const std::string& secret);

struct SynCookieSecrets {
  std::deque<std::string> secrets;  // newest first, at most 3
  std::deque<std::set<std::string>> accepted;  // matching generations
  uint64_t lastRotation = 0;
  void Rotate(uint64_t nowSeconds);
};

class ProviderRateLimiter {
 public:
  // Whether one more answer may go to `address`; logs through `log` when not.
  bool Allow(const PackedAddress& address, const void* logObject);
  // Counts one reset to (address, id bytes); false past the third.
  bool AllowReset(const std::string& key, const void* logObject, const PackedAddress& address);
  void Tick(uint64_t nowSeconds);
  void SetClearTime(uint64_t nowSeconds) { cleared_ = nowSeconds; }

 private:
  std::map<std::string, uint32_t> counts_;
  uint32_t current_ = 0;
  uint32_t previous_ = 0;
  uint64_t cleared_ = 0;
};

class UpcProvider : public ObjectImpl<ObjectImplRoot, IListeningSocket, IProp> {
 public:
  static constexpr InterfaceId kId = 0x2E7F0C51u;  // class id of the provider
  static constexpr uint32_t kPriority = 100;

  void* Cast(InterfaceId id) override;

  PackedAddress GetLocalAddress() override { return view_ ? view_->GetLocalAddress() : PackedAddress(); }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = user ? CastTo<IListeningSocketUser>(user) : nullptr; }
  ISocketUser* GetUser() override { return user_; }
  // Stops the tick, closes the view, drops the filter, forgets the user (it
  // is not told) and lets the shared port go. For good: a provider is not
  // opened again.
  void Close() override;
  void SetListenerTag(uint32_t tag) override { tag_ = tag; }
  void SetAcceptFilter(AcceptFilter filter) override { filter_ = std::move(filter); }
  // Milliseconds (at most 5000) by which a syn's answer is held back.
  void SetPendingTimeout(uint32_t milliseconds) { pendingDelay_ = std::min<uint32_t>(milliseconds, 5000); }

  // Properties: only the owner's "data".
  Value Get(const Value& key) override { return data_.Get(key); }
  const Value& GetRef(const Value& key) override { return data_.GetRef(key); }
  void ForEach(uint32_t, const Visitor& visitor) override { data_.ForEach(visitor); }
  Value Set(const Value& key, Value value) override { return data_.Set(key, std::move(value)); }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // Whether it still listens: it holds its view, its shared port or its tick.
  bool IsOpen() const { return view_ || mux_ || tick_.IsQueued(); }

  std::string HandleUnmatchedPacket(const PackedAddress& from, std::string&& packet);
  void FlushSendQueues();
  void OnTick();
  const SynCookieSecrets& Secrets() const { return secrets_; }

 protected:
  explicit UpcProvider(InterfacePtr<UdpPortMux> mux);
  ~UpcProvider() override;

 private:
  friend InterfacePtr<UpcProvider> CreateUpcProvider(InterfacePtr<UdpPortMux> mux);
  class LinkHandler final : public IMultiPointMessageSocketUser {
   public:
    explicit LinkHandler(UpcProvider& owner) : owner_(owner) {}
    void* Cast(InterfaceId id) override {
      return id == IObj::kId || id == ISocketUser::kId || id == IMultiPointMessageSocketUser::kId
                 ? static_cast<IMultiPointMessageSocketUser*>(this)
                 : nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override;
    std::string OnMessage(const PackedAddress& from, std::string&& bytes) override {
      return owner_.HandleUnmatchedPacket(from, std::move(bytes));
    }
    void OnWritable() override {
      owner_.blocked_ = false;
      owner_.FlushSendQueues();
    }

   private:
    UpcProvider& owner_;
  };
  class TickTask final : public PostedTask {
   public:
    explicit TickTask(UpcProvider& owner) : owner_(owner) {}
    void Run() override {
      Post();
      owner_.OnTick();
    }

   private:
    UpcProvider& owner_;
  };
  struct QueuedAnswer {
    uint32_t due;
    std::string packet;
    PackedAddress to;
  };
  bool Filtered(const PackedAddress& from);
  void Accept(const PackedAddress& from, std::string&& packet, const std::string& acceptedKey);

  InterfacePtr<UdpPortMux> mux_;
  InterfacePtr<IMultiPointMessageSocket> view_;
  LinkHandler linkHandler_{*this};
  IListeningSocketUser* user_ = nullptr;
  uint32_t tag_ = 0;
  uint32_t pendingDelay_ = 0;
  AcceptFilter filter_;
  SynCookieSecrets secrets_;
  ProviderRateLimiter limiter_;
  std::deque<QueuedAnswer> synAnswers_;
  std::deque<QueuedAnswer> resets_;
  bool blocked_ = false;
  UpcDataProperty data_;
  TickTask tick_{*this};
};

// Listens on the mux through an unconnected view of priority 100.
InterfacePtr<UpcProvider> CreateUpcProvider(InterfacePtr<UdpPortMux> mux);

}  // namespace bh
