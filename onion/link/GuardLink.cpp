#include "onion/link/GuardLink.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/tls/TlsSession.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"

namespace bh {

namespace {

constexpr uint32_t kRunningKey = BH_ID("running");
constexpr uint32_t kErrorKey = BH_ID("error");
constexpr uint32_t kOnlineKey = BH_ID("online");
constexpr uint32_t kStaleKey = BH_ID("stale");
constexpr uint32_t kLocation4Key = BH_ID("location4");
constexpr uint32_t kIdKey = BH_ID("id");
constexpr uint32_t kCheckLinkMessage = BH_ID("check_link");

// Our VERSIONS: link protocols 3 and 4.
const std::string kOfferedVersions("\x00\x03\x00\x04", 4);

const char* StateText(GuardLink::State state) {
  switch (state) {
    case GuardLink::State::kConnecting: return "Connecting";
    case GuardLink::State::kTlsNegotiating: return "TLS negotiating";
    case GuardLink::State::kWaitingForVersion: return "Waiting for version";
    case GuardLink::State::kWaitingForCerts: return "Waiting for certs";
    case GuardLink::State::kWaitingForAuthChallenge: return "Waiting for auth challenge";
    case GuardLink::State::kWaitingForNetinfo: return "Waiting for netinfo";
    case GuardLink::State::kOnline: return "Online";
    default: return "Negotiating";
  }
}

const ClassRegistration kGuardLinkRegistration(service::kTor, kGuardLinkType, MakeObject<GuardLink>);

// Lets the cells queued at a requested stop leave after the link has let go
// of its stream: it offers them as the stream takes them and closes the
// stream after a short grace time, so that no one waits on the main thread.
class LinkDrain final : public IStrmSocketUser, public std::enable_shared_from_this<LinkDrain> {
 public:
  // The grace timer owns the drain; the stream only points at it.
  static void Start(InterfacePtr<IStrmSocket> stream, std::string bytes, uint32_t graceMs) {
    auto drain = std::make_shared<LinkDrain>();
    drain->stream_ = std::move(stream);
    drain->bytes_ = std::move(bytes);
    drain->stream_->SetUser(static_cast<IStrmSocketUser*>(drain.get()));
    drain->timerCancel_ =
        GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{graceMs} * 1'000'000ull, [drain] {
          drain->timerCancel_ = nullptr;
          drain->Finish();
        });
    drain->OnWritable();
  }
  ~LinkDrain() {
    timerCancel_ = nullptr;
    CloseStream();
  }

  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) return static_cast<IStrmSocketUser*>(this);
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {
    stream_ = nullptr;
    Finish();
  }
  void OnReceived(std::string&&) override {}
  void OnWritable() override {
    if (!stream_ || bytes_.empty()) return;
    bytes_ = stream_->Send(std::move(bytes_));
    if (!bytes_.empty()) stream_->RequestWritable();
  }
  uint32_t PendingOutputBytes() override { return static_cast<uint32_t>(bytes_.size()); }

 private:
  void Finish() {
    std::shared_ptr<LinkDrain> keep = weak_from_this().lock();
    CloseStream();
    if (auto cancel = std::exchange(timerCancel_, nullptr)) cancel();
  }
  void CloseStream() {
    if (InterfacePtr<IStrmSocket> stream = std::move(stream_)) {
      stream->SetUser(nullptr);
      stream->Close();
    }
  }

  InterfacePtr<IStrmSocket> stream_;
  std::string bytes_;
  std::function<void()> timerCancel_;
};

}  // namespace

GuardLink::~GuardLink() {
  CancelConnect();
  CancelTimer();
  ReleaseStream();
}

void* GuardLink::LinkStreamHandler::Cast(InterfaceId id) {
  if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) return static_cast<IStrmSocketUser*>(this);
  return nullptr;
}

PropertyMap GuardLink::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void GuardLink::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold = Self();
  Set(Value(kRunningKey), Value());
  ObjectImpl::Destroy(std::move(properties));
}

uint32_t GuardLink::NowMs() const { return static_cast<uint32_t>(MonotonicMilliseconds()); }

void GuardLink::MovePaddingBase() { paddingBaseMs_ = NowMs() - Random32() % kPaddingJitterMs; }

// Property reactions run after the key's listeners, as the object model
// tells listeners first.
void GuardLink::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  const uint32_t id = key.AsUInt32();
  if (id == kErrorKey) {
    if (newValue.IsTrue() && !oldValue.IsTrue()) Set(Value(kRunningKey), Value());
  } else if (id == kRunningKey) {
    if (newValue.IsTrue() && !oldValue.IsTrue()) {
      Set(Value(kErrorKey), Value());
      Set(Value(kStaleKey), Value());
      StartLink();
    } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
      CloseLink();
    }
  }
}

Value GuardLink::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() == kCheckLinkMessage) {
    if (NowMs() - lastReceiveMs_ > kCheckLinkSilenceMs) FailLink(neterr::kTimedOut);
    return Value(int32_t{0});
  }
  return ObjectImpl::Handle(message, argument);
}

Value GuardLink::Get(const Value& key) {
  const uint32_t id = key.AsUInt32();
  if (id == BH_ID("s_name")) return ObjectImpl::Get(Value(kLocation4Key));
  if (id == BH_ID("saved_keys")) {
    // The relay and the guard set's bookkeeping, so a guard outlives a restart.
    return Value(UInt32List{BH_ID("type"), BH_ID("name"), BH_ID("idhash"), BH_ID("pubkey"), BH_ID("edpubkey"),
                            BH_ID("family"), kLocation4Key, BH_ID("location6"), BH_ID("created_time"), kStaleKey,
                            BH_ID("stale_time")});
  }
  if (id == BH_ID("s_status")) {
    return Value(int32_t{state_ == State::kOffline ? 0 : state_ == State::kOnline ? 2 : 1});
  }
  if (id == BH_ID("d_status")) {
    if (state_ != State::kOffline) return Value(StateText(state_));
    const Value error = ObjectImpl::Get(Value(kErrorKey));
    const uint32_t code = error.ToUInt32Or(0);
    return Value(code != 0 ? NetErrorText(code) : std::string("offline"));
  }
  const std::string& location = ObjectImpl::GetRef(Value(kLocation4Key)).GetString();
  if (id == BH_ID("d_name")) {
    return Value(ValueList{Value(ValueList{Value(CountryCodeOfAddress(location))}), Value(FormatEndpoint(location))});
  }
  if (id == BH_ID("tt_name")) {
    std::string text = FormatEndpoint(location);
    const std::string& country = CountryNameOfAddress(location);
    if (!country.empty()) text += "\n" + country;
    return Value(text);
  }
  return ObjectImpl::Get(key);
}

void GuardLink::FailLink(NetErrorCode code) { Set(Value(kErrorKey), Value(static_cast<int32_t>(code))); }

void GuardLink::ArmTimer(uint32_t delayMs, std::function<void()> expiry) {
  CancelTimer();
  timerCancel_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                                      std::move(expiry));
}

void GuardLink::CancelTimer() {
  if (auto cancel = std::exchange(timerCancel_, nullptr)) cancel();
}

void GuardLink::CancelConnect() {
  if (auto cancel = std::exchange(connectCancel_, nullptr)) cancel();
}

void GuardLink::RearmTimeout(NetErrorCode code) {
  ArmTimer(kStepTimeoutMs, [self = Self(), this, code] {
    timerCancel_ = nullptr;
    FailLink(code);
  });
}

void GuardLink::StartLink() {
  state_ = State::kConnecting;
  sendWidth_ = receiveWidth_ = CircIdWidth::kNarrow;
  receiveBuffer_.clear();
  sendBuffer_.clear();
  lastReceiveMs_ = NowMs();
  RearmTimeout(neterr::kTimedOut);
  const std::string location = ObjectImpl::GetRef(Value(kLocation4Key)).GetString();
  CancelConnect();
  connectCancel_ = TcpConnect(PackedAddress(), location,
                              [self = Self(), this](InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
                                OnTcpConnected(std::move(connection), code);
                              });
}

void GuardLink::OnTcpConnected(InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
  connectCancel_ = nullptr;
  if (code != 0 || !connection) {
    FailLink(code != 0 ? code : neterr::kConnectionAborted);
    return;
  }
  state_ = State::kTlsNegotiating;
  lastReceiveMs_ = NowMs();
  RearmTimeout(neterr::kTlsTimedOut);
  // No server name and no certificate check: relays present throw-away
  // certificates, and the circuit handshake authenticates the relay.
  connectCancel_ = StartTls(WrapObject(std::move(connection)), std::string(), TlsPeerCheck::kNone,
                            [self = Self(), this](InterfacePtr<IStrmSocket> stream, NetErrorCode tlsCode) {
                              OnTlsReady(std::move(stream), tlsCode);
                            });
}

void GuardLink::OnTlsReady(InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
  connectCancel_ = nullptr;
  if (code != 0 || !stream) {
    FailLink(code != 0 ? code : neterr::kConnectionAborted);
    return;
  }
  RearmTimeout(onionerr::kGuardNegotiationTimedOut);
  ReleaseStream();
  stream_ = std::move(stream);
  stream_->SetUser(static_cast<IStrmSocketUser*>(&handler_));
  SendCell(0, cell::kVersions, kOfferedVersions);
  state_ = State::kWaitingForVersion;
  lastReceiveMs_ = NowMs();
}

void GuardLink::SendCell(uint32_t circId, uint32_t command, const std::string& payload) {
  if (!stream_ || command > 0xFF) return;
  const bool wasEmpty = sendBuffer_.empty();
  if (!AppendCell(sendBuffer_, circId, static_cast<uint8_t>(command), payload, sendWidth_)) return;
  lastUseMs_ = NowMs();
  MovePaddingBase();
  if (wasEmpty) stream_->RequestWritable();
}

void GuardLink::FlushLink() {
  if (!stream_ || sendBuffer_.empty()) return;
  sendBuffer_ = stream_->Send(std::move(sendBuffer_));
}

void GuardLink::ParseCells(std::string&& bytes) {
  InterfacePtr<IObj> hold = Self();
  if (receiveBuffer_.empty()) {
    receiveBuffer_ = std::move(bytes);
  } else {
    receiveBuffer_.append(bytes);
  }
  size_t offset = 0;
  Cell cell;
  // A delivered cell can stop the link, which empties the buffer.
  while (state_ != State::kOffline && offset < receiveBuffer_.size()) {
    const size_t used = TakeCell(std::string_view(receiveBuffer_).substr(offset), receiveWidth_, cell);
    if (used == 0) break;
    offset += used;
    HandleCell(cell);
  }
  if (state_ == State::kOffline) {
    receiveBuffer_.clear();
  } else {
    receiveBuffer_.erase(0, offset);
  }
}

void GuardLink::HandleCell(Cell& cell) {
  OnionUsageScope usage(5);
  lastReceiveMs_ = NowMs();
  switch (cell.command) {
    case cell::kVersions:
      if (state_ != State::kWaitingForVersion) return FailLink(onionerr::kUnexpectedMessage);
      return HandleVersions(cell.payload);
    case cell::kCerts:
      if (state_ != State::kWaitingForCerts) return FailLink(onionerr::kUnexpectedMessage);
      state_ = State::kWaitingForAuthChallenge;
      return;
    case cell::kAuthChallenge:
      if (state_ != State::kWaitingForAuthChallenge) return FailLink(onionerr::kUnexpectedMessage);
      state_ = State::kWaitingForNetinfo;
      return;
    case cell::kNetinfo:
      if (state_ < State::kWaitingForNetinfo) return FailLink(onionerr::kUnexpectedMessage);
      if (state_ == State::kWaitingForNetinfo) HandleNetinfo(cell.payload);
      return;
    case cell::kAuthenticate:
    case cell::kAuthorize:
      return;
    default:
      break;
  }
  if (cell.circId == 0) return;
  IObj* child = FindChildByValue(this, Value(cell.circId), Value(kIdKey));
  ICellSink* sink = CastTo<ICellSink>(child);
  if (sink == nullptr) return;
  lastUseMs_ = NowMs();
  InterfacePtr<IObj> holdChild(child);
  sink->ReceiveCell(cell.command, cell.payload);
}

void GuardLink::HandleVersions(const std::string& payload) {
  bool has3 = false;
  bool has4 = false;
  for (size_t i = 0; i + 1 < payload.size(); i += 2) {
    const unsigned version = (static_cast<uint8_t>(payload[i]) << 8) | static_cast<uint8_t>(payload[i + 1]);
    has3 |= version == 3;
    has4 |= version == 4;
  }
  if (!has3 && !has4) return FailLink(onionerr::kUnsupportedVersion);
  if (has4) sendWidth_ = receiveWidth_ = CircIdWidth::kWide;
  state_ = State::kWaitingForCerts;
}

void GuardLink::HandleNetinfo(const std::string& payload) {
  // Time (4), then the address at which the relay sees us: type, length,
  // value. Only IPv4 (4 bytes) and IPv6 (16 bytes) are understood.
  const size_t size = payload.size();
  bool valid = size > 5;
  if (valid) {
    const uint8_t type = static_cast<uint8_t>(payload[4]);
    const int length = static_cast<int8_t>(payload[5]);
    valid = (type == 4 && length == 4) || (type == 6 && length == 16);
    valid = valid && static_cast<long>(length) + 3 <= static_cast<long>(size) - 6;
  }
  if (!valid) return FailLink(onionerr::kInvalidMessage);
  SendNetinfo(payload);
  state_ = State::kOnline;
  CancelTimer();
  Set(Value(kOnlineKey), Value(int32_t{1}));
  if (state_ != State::kOnline) return;  // a listener stopped the link
  lastUseMs_ = NowMs();
  MovePaddingBase();
  KeepAliveCheck();
}

void GuardLink::SendNetinfo(const std::string& relayNetinfo) {
  const std::string location = ObjectImpl::GetRef(Value(kLocation4Key)).GetString();
  const bool six = location.size() == 18;
  const size_t addressSize = six ? 16 : 4;
  std::string payload;
  const uint32_t now = static_cast<uint32_t>(UnixTimeNow());
  for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(static_cast<char>((now >> shift) & 0xFF));
  payload.push_back(static_cast<char>(six ? 6 : 4));
  payload.push_back(static_cast<char>(addressSize));
  std::string address = location.substr(0, std::min(location.size(), addressSize));
  address.resize(addressSize, '\0');
  payload.append(address);
  payload.push_back(1);
  const size_t otherLength = static_cast<uint8_t>(relayNetinfo[5]);
  payload.append(relayNetinfo, 4, 2 + otherLength);
  SendCell(0, cell::kNetinfo, payload);
}

bool GuardLink::HasCircuits() { return Count() > 0; }

void GuardLink::KeepAliveCheck() {
  CancelTimer();
  const uint32_t now = NowMs();
  if (HasCircuits()) {
    if (now - lastReceiveMs_ > kSilentWithCircuitsMs) return FailLink(neterr::kTimedOut);
    if (now - paddingBaseMs_ > kPaddingAfterMs) {
      SendCell(0, cell::kPadding, std::string());
      lastUseMs_ = now;
    }
  } else if (now - lastReceiveMs_ > kSilentIdleMs || now - lastUseMs_ > kUnusedIdleMs) {
    Set(Value(kRunningKey), Value());
    return;
  }
  ArmTimer(kKeepAliveIntervalMs, [self = Self(), this] {
    timerCancel_ = nullptr;
    KeepAliveCheck();
  });
}

void GuardLink::OnStreamClosed(NetErrorCode code) {
  InterfacePtr<IObj> hold = Self();
  ReleaseStream();
  sendBuffer_.clear();
  if (code != 0) {
    FailLink(code);
  } else if (HasCircuits()) {
    FailLink(onionerr::kConnectionDropped);
  } else {
    Set(Value(kRunningKey), Value());
  }
}

void GuardLink::ReleaseStream() {
  if (InterfacePtr<IStrmSocket> stream = std::move(stream_)) {
    stream->SetUser(nullptr);
    stream->Close();
  }
}

void GuardLink::CloseLink() {
  InterfacePtr<IObj> hold = Self();
  const Value error = ObjectImpl::Get(Value(kErrorKey));
  if (!error.IsTrue() && !sendBuffer_.empty() && stream_) {
    // A requested stop: what is queued still leaves, after the link is gone.
    InterfacePtr<IStrmSocket> stream = std::move(stream_);
    stream->SetUser(nullptr);
    LinkDrain::Start(std::move(stream), std::move(sendBuffer_), kFlushWaitMs);
  }
  receiveBuffer_.clear();
  sendBuffer_.clear();
  state_ = State::kOffline;
  ReleaseStream();
  CancelConnect();
  CancelTimer();
  Set(Value(kOnlineKey), Value());
  const NetErrorCode code = error.IsInteger() ? static_cast<NetErrorCode>(error.ToUInt32Or(0)) : 0;
  for (int32_t count = Count(); count > 0; count = Count()) {
    ObjectList removed = RemoveRange(static_cast<uint32_t>(count - 1), 1);
    for (const auto& child : removed) {
      if (ICellSink* sink = CastTo<ICellSink>(child.Get())) sink->LinkClosed(code);
    }
  }
}

}  // namespace bh
