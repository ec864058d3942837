#include "net/route/ProxyClientStream.h"

#include <memory>

#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/route/RoutedConnection.h"
#include "net/settings/NetworkSettings.h"
#include "net/route/Socks5Reply.h"

namespace bh {

uint32_t g_proxyNegotiateTimeoutSeconds = 15;

static_assert(kProxyNegotiateTimeoutId == HashName("proxy_negotiate_timeout"));

void DeclareProxySettings() {
  DeclareBoundInteger(kProxyNegotiateTimeoutId, &g_proxyNegotiateTimeoutSeconds, 15, 3, 600, "Proxy");
  DeclareRoutedConnectionSettings();
}

namespace {

std::string SettingText(const PropertyMap& settings, uint32_t key) { return settings.GetById(key).GetString(); }

std::string Port16(uint32_t port) {
  return std::string{static_cast<char>((port >> 8) & 0xFF), static_cast<char>(port & 0xFF)};
}

}  // namespace

std::function<void()> StartProxyHandshake(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                          PackedAddress targetAddress, std::string targetHost, int32_t targetPort,
                                          ProxyAddressCallback addressCallback, ProxyCompletion completion) {
  auto* made = new RefCounted<ProxyClientStream>();
  InterfacePtr<IStrmSocket> stream(static_cast<IStrmSocket*>(made));
  made->completion_ = std::move(completion);
  made->addressCallback_ = std::move(addressCallback);
  made->settings_ = std::move(settings);
  made->targetAddress_ = std::move(targetAddress);
  made->targetHost_ = std::move(targetHost);
  made->targetPort_ = targetPort;
  made->link_.Attach(std::move(inner));
  std::function<void()> cancel = [stream] { stream->Close(); };

  if (made->targetAddress_.empty() && made->targetHost_.empty()) {
    made->PostFailure(neterr::kEmptyDestination);
    return cancel;
  }
  if (!made->targetAddress_.empty() && !IsPackedIpv4(made->targetAddress_) && !IsPackedIpv6(made->targetAddress_)) {
    made->PostFailure(neterr::kProxyIpProtocolNotSupported);
    return cancel;
  }
  const Value& protocolValue = made->settings_.GetById(kRouteProtocolKey);
  const uint32_t protocol = protocolValue.IsInteger() ? ValueLow32(protocolValue) : 0;
  const std::string login = SettingText(made->settings_, kRouteLoginKey);
  switch (protocol) {
    case kProxySocks5:
      made->state_ = ProxyClientStream::State::kSocks5Method;
      made->SendHandshake(std::string("\x05\x02\x00\x02", 4));
      break;
    case kProxySocks4: {
      std::string request("\x04\x01", 2);
      if (made->targetAddress_.empty()) {
        request += Port16(static_cast<uint32_t>(targetPort));
        request += std::string("\x00\x00\x00\x01", 4);
        request += login;
        request += '\0';
        request += made->targetHost_;
        request += '\0';
      } else if (IsPackedIpv6(made->targetAddress_)) {
        made->PostFailure(neterr::kSocks4NoIpv6);
        return cancel;
      } else {
        request += made->targetAddress_.substr(4, 2);
        request += made->targetAddress_.substr(0, 4);
        request += login;
        request += '\0';
      }
      made->state_ = ProxyClientStream::State::kSocks4Reply;
      made->SendHandshake(std::move(request));
      break;
    }
    case kProxyDisabled:
      made->PostFailure(neterr::kProxyTcpDisabled);
      return cancel;
    case kProxyHttp: {
      std::string target = !made->targetAddress_.empty()
                               ? FormatEndpoint(made->targetAddress_)
                               : made->targetHost_ + ":" + std::to_string(static_cast<uint32_t>(targetPort));
      std::string request = "CONNECT " + target + " HTTP/1.0\r\n";
      if (!login.empty()) {
        request += "Proxy-Authorization: Basic " +
                   Base64Encode(login + ":" + SettingText(made->settings_, kRoutePasswordKey)) + "\r\n";
      }
      request += "\r\n";
      made->state_ = ProxyClientStream::State::kHttpReply;
      made->SendHandshake(std::move(request));
      break;
    }
    default:
      made->PostFailure(neterr::kProxyProtocolNotSupported);
      return cancel;
  }
  return cancel;
}

ProxyClientStream::~ProxyClientStream() {
  if (pendingFailure_) pendingFailure_();
  pendingFailure_ = nullptr;
  completion_ = nullptr;
  user_ = nullptr;
  link_.Detach();
}

void* ProxyClientStream::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  if (id == IObj::kId) return static_cast<IStrmSocket*>(this);
  return ObjectImpl::Cast(id);
}

PackedAddress ProxyClientStream::GetLocalAddress() { return link_ ? Inner()->GetLocalAddress() : PackedAddress(); }

void ProxyClientStream::Close() {
  InterfacePtr<IObj> hold(Self());
  if (pendingFailure_) {
    std::function<void()> cancel = std::move(pendingFailure_);
    pendingFailure_ = nullptr;
    cancel();
  }
  completion_ = nullptr;
  user_ = nullptr;
  link_.Detach();
}

std::string ProxyClientStream::Send(std::string&& bytes) {
  if (InProgress() || bytes.empty() || !link_) return std::move(bytes);
  return Inner()->Send(std::move(bytes));
}

void ProxyClientStream::RequestWritable() {
  if (!InProgress() && link_) Inner()->RequestWritable();
}

void ProxyClientStream::SendHandshake(std::string bytes) {
  sendBuffer_ += bytes;
  if (link_) Inner()->RequestWritable();
}

void ProxyClientStream::PostFailure(NetErrorCode code) {
  InterfacePtr<IObj> self(Self());
  pendingFailure_ = PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [self, this, code] {
    pendingFailure_ = nullptr;
    Fail(code);
  });
}

void ProxyClientStream::Fail(NetErrorCode code) {
  if (pendingFailure_) return;
  InterfacePtr<IObj> hold(Self());
  if (InProgress()) {
    ProxyCompletion completion = std::move(completion_);
    completion_ = nullptr;
    Close();
    completion(nullptr, code == 0 ? neterr::kProxyDroppedNegotiating : code);
    return;
  }
  IStrmSocketUser* user = user_;
  user_ = nullptr;
  Close();
  if (user) user->OnClosed(code);
}

void ProxyClientStream::OnSocketClosed(Sink&, NetErrorCode code) {
  link_.Drop();
  Fail(code);
}

void ProxyClientStream::OnSocketWritable(Sink&) {
  if (pendingFailure_) return;
  if (!sendBuffer_.empty() && link_) {
    sendBuffer_ = Inner()->Send(std::move(sendBuffer_));
    if (!sendBuffer_.empty()) return;
  }
  if (!InProgress() && state_ == State::kConnected && user_) user_->OnWritable();
}

uint32_t ProxyClientStream::SocketPendingOutput(Sink&) {
  if (pendingFailure_) return 0;
  const auto own = static_cast<uint32_t>(sendBuffer_.size());
  if (InProgress()) return own;
  return own + (user_ ? user_->PendingOutputBytes() : 0);
}

void ProxyClientStream::OnReceived(std::string&& bytes) {
  if (pendingFailure_) return;
  if (!InProgress()) {
    if (user_) user_->OnReceived(std::move(bytes));
    return;
  }
  receiveBuffer_ += bytes;
  if (receiveBuffer_.empty()) return;
  InterfacePtr<IObj> hold(Self());
  ReadReply();
}

std::string ProxyClientStream::Socks5ConnectRequest(NetErrorCode& code) const {
  std::string request("\x05\x01\x00", 3);
  if (targetAddress_.empty()) {
    if (targetHost_.size() > 255) {
      code = neterr::kProxyAddressTooLong;
      return {};
    }
    if (targetPort_ < 1 || targetPort_ > 65535) {
      code = neterr::kInvalidPort;
      return {};
    }
    request += '\x03';
    request += static_cast<char>(targetHost_.size());
    request += targetHost_;
    request += Port16(static_cast<uint32_t>(targetPort_));
  } else if (IsPackedIpv4(targetAddress_)) {
    request += '\x01';
    request += targetAddress_;
  } else if (IsPackedIpv6(targetAddress_)) {
    request += '\x04';
    request += targetAddress_;
  } else {
    code = neterr::kProxyInvalidAddress;
    return {};
  }
  return request;
}

void ProxyClientStream::ReadReply() {
  const auto byte = [this](size_t i) { return static_cast<uint8_t>(receiveBuffer_[i]); };
  switch (state_) {
    case State::kSocks4Reply: {
      if (receiveBuffer_.size() < 8) return;
      if (byte(0) != 0x00) return Fail(neterr::kProxyInvalidReply);
      if (byte(1) == 0x5B) return Fail(neterr::kProxyConnectionFailed);
      if (byte(1) != 0x5A) return Fail(neterr::kProxyInvalidReply);
      const bool byName = targetAddress_.empty();
      if (byName) targetAddress_ = receiveBuffer_.substr(4, 4) + receiveBuffer_.substr(2, 2);
      receiveBuffer_.erase(0, 8);
      return byName ? ReportAddress() : Complete();
    }
    case State::kSocks5Method:
    case State::kSocks5Auth: {
      if (receiveBuffer_.size() < 2) return;
      const bool method = state_ == State::kSocks5Method;
      if (byte(0) != (method ? 0x05 : 0x01)) return Fail(neterr::kProxyInvalidReply);
      if (byte(1) == 0x00) {
        receiveBuffer_.erase(0, 2);
        NetErrorCode code = 0;
        std::string request = Socks5ConnectRequest(code);
        if (code != 0) return Fail(code);
        state_ = State::kSocks5Connect;
        SendHandshake(std::move(request));
        return ReadReply();
      }
      if (method && byte(1) == 0x02) {
        receiveBuffer_.erase(0, 2);
        const std::string login = SettingText(settings_, kRouteLoginKey);
        const std::string password = SettingText(settings_, kRoutePasswordKey);
        if (login.size() > 255 || password.size() > 255) return Fail(neterr::kProxyLoginTooLong);
        std::string request(1, '\x01');
        request += static_cast<char>(login.size());
        request += login;
        request += static_cast<char>(password.size());
        request += password;
        state_ = State::kSocks5Auth;
        SendHandshake(std::move(request));
        return ReadReply();
      }
      return Fail(method ? neterr::kProxyAuthMethodNotSupported : neterr::kProxyAuthFailed);
    }
    case State::kSocks5Connect: {
      if (receiveBuffer_.size() < 4) return;
      if (byte(0) != 0x05) return Fail(neterr::kProxyInvalidReply);
      if (const NetErrorCode refused = Socks5ReplyError(byte(1))) return Fail(refused);
      size_t length = 0;
      switch (byte(3)) {
        case 0x01:
          length = 10;
          break;
        case 0x04:
          length = 22;
          break;
        case 0x03:
          if (receiveBuffer_.size() < 5) return;
          length = 7 + byte(4);
          break;
        default:
          return Fail(neterr::kProxyCouldNotResolve);
      }
      if (receiveBuffer_.size() < length) return;
      const bool byName = targetAddress_.empty();
      // A bound address given as a name (RFC 1928 allows it) tells nothing
      // this side needs: the connection itself stands.
      const bool reportsAddress = byName && byte(3) != 0x03;
      if (reportsAddress) targetAddress_ = receiveBuffer_.substr(4, length - 4);
      receiveBuffer_.erase(0, length);
      return reportsAddress ? ReportAddress() : Complete();
    }
    case State::kHttpReply: {
      const size_t end = receiveBuffer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (receiveBuffer_.size() > kMaxHttpReplyBytes) Fail(neterr::kProxyInvalidReply);
        return;
      }
      const std::vector<std::string> lines =
          SplitLines(std::string_view(receiveBuffer_).substr(0, end), EmptyLines::Keep);
      if (lines.empty() || lines[0].size() < 7 || !EqualsNoCase(std::string_view(lines[0]).substr(0, 4), "http") ||
          lines[0].compare(4, 3, "/1.") != 0) {
        return Fail(neterr::kProxyInvalidReply);
      }
      const std::string& first = lines[0];
      const size_t blank = first.find(' ');
      std::string status;
      if (blank != std::string::npos) {
        std::string_view rest = std::string_view(first).substr(blank + 1);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
        status = std::string(rest.substr(0, rest.find(' ')));
      }
      if (status == "405") return Fail(neterr::kProxyNoConnectMethod);
      if (status != "200") return Fail(neterr::kProxyConnectionFailed);
      receiveBuffer_.erase(0, end + 4);
      return Complete();
    }
    default:
      return;
  }
}

void ProxyClientStream::ReportAddress() {
  InterfacePtr<IObj> hold(Self());
  if (addressCallback_) addressCallback_(targetAddress_);
  if (!link_) return;
  Complete();
}

void ProxyClientStream::Complete() {
  InterfacePtr<IObj> hold(Self());
  if (link_) Inner()->RequestWritable();
  state_ = State::kConnected;
  ProxyCompletion completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(this)), 0);
  settings_.clear();
  targetHost_.clear();
  if (user_ == nullptr) {
    Close();
    return;
  }
  if (!receiveBuffer_.empty()) {
    std::string bytes = std::move(receiveBuffer_);
    receiveBuffer_.clear();
    user_->OnReceived(std::move(bytes));
  }
}

namespace {

std::function<void()> TimedHandshake(InterfacePtr<IStrmSocket> inner, PropertyMap settings, PackedAddress address,
                                     std::string host, int32_t port, ProxyAddressCallback addressCallback,
                                     ProxyCompletion completion) {
  auto shared = std::make_shared<ProxyCompletion>(std::move(completion));
  auto handshakeCancel = std::make_shared<std::function<void()>>();
  const uint64_t due = MonotonicNanoseconds() + uint64_t{g_proxyNegotiateTimeoutSeconds} * 1'000'000'000ull;
  std::function<void()> timerCancel = GetNetworkApplication().AddTimedTask(due, [shared, handshakeCancel] {
    std::function<void()> cancel = std::move(*handshakeCancel);
    *handshakeCancel = nullptr;
    if (cancel) cancel();
    ProxyCompletion done = std::move(*shared);
    *shared = nullptr;
    if (done) done(nullptr, neterr::kConnectionTimedOut);
  });
  *handshakeCancel = StartProxyHandshake(std::move(inner), std::move(settings), std::move(address), std::move(host),
                                         port, std::move(addressCallback),
                                         [shared, timerCancel](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
                                           timerCancel();
                                           ProxyCompletion done = std::move(*shared);
                                           *shared = nullptr;
                                           if (done) done(std::move(stream), code);
                                         });
  return [handshakeCancel, timerCancel] {
    timerCancel();
    std::function<void()> cancel = std::move(*handshakeCancel);
    *handshakeCancel = nullptr;
    if (cancel) cancel();
  };
}

}  // namespace

std::function<void()> ConnectViaProxyToAddress(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                               const PackedAddress& targetAddress, ProxyCompletion completion) {
  return TimedHandshake(
      std::move(inner), std::move(settings), targetAddress, {}, 0, [](const PackedAddress&) {}, std::move(completion));
}

std::function<void()> ConnectViaProxyToHost(InterfacePtr<IStrmSocket> inner, PropertyMap settings,
                                            const std::string& targetHost, int32_t targetPort,
                                            ProxyAddressCallback addressCallback, ProxyCompletion completion) {
  return TimedHandshake(std::move(inner), std::move(settings), {}, targetHost, targetPort, std::move(addressCallback),
                        std::move(completion));
}

}  // namespace bh
