#include "web/front/ForwardedFor.h"

#include <utility>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/Url.h"
#include "core/meter/TrafficMeter.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "net/address/PackedAddress.h"
#include "net/http/IHttpResponse.h"
#include "net/route/RoutedConnection.h"
#include "net/tls/TlsSession.h"
#include "web/access/PageProtection.h"
#include "web/access/UserRecord.h"
#include "web/front/FrontKeys.h"
#include "web/front/PageHandlerTypes.h"
#include "web/front/ReplyWriters.h"
#include "web/front/RequestPath.h"

namespace bh {

namespace {

const ClassRegistration kForwardedForRegistration(service::kSites, page_type::kProxyRequest,
                                                  MakeObject<ForwardedFor>);

constexpr uint64_t kAllBits = ~uint64_t{0};

size_t g_replyBufferPeak = 0;
size_t g_maxBufferedBody = size_t(64) << 20;

// The site's outgoing-route settings.
constexpr uint32_t kOutIpMode = HashName("out_ipmode");
constexpr uint32_t kRouteIpMode = 0x0e2bf5f7u;
constexpr uint32_t kOutAddr4 = HashName("out_addr_4");
constexpr uint32_t kOutAddr6 = HashName("out_addr_6");
constexpr uint32_t kOutProxy = HashName("out_proxy");
static_assert(kOutIpMode == 0xcee980dau && kOutAddr4 == 0xbb62324au && kOutProxy == 0x355093deu);

// The lookup priority and the connect time limit (seconds) of a forward.
constexpr uint32_t kForwardLookupPriority = 1;
constexpr uint32_t kForwardConnectSeconds = 15;

uint32_t IntegerSetting(IProp* site, uint32_t key) {
  if (!site) return 0;
  const Value value = site->Get(Value(key));
  return value.IsInteger() ? value.ToUInt32Or(0) : 0;
}

PackedAddress LocalAddressSetting(IProp* site, uint32_t key) {
  if (!site) return PackedAddress();
  const std::string text = site->Get(Value(key)).GetString();
  return text.empty() ? PackedAddress() : ParseAddress(text, 0);
}

// Header fields that describe one hop, not the message: the relay frames
// the reply itself, so the target's framing must not reach the visitor.
bool IsHopHeader(std::string_view name) {
  for (const char* hop : {"connection", "keep-alive", "transfer-encoding", "content-length", "te", "trailer",
                          "upgrade", "proxy-connection"}) {
    if (EqualsNoCase(name, std::string_view(hop))) return true;
  }
  return false;
}

HttpReplyHead VisitorReplyHead(const ResponseHead& head) {
  HttpReplyHead reply;
  reply.status = head.status;
  reply.version = 0;
  reply.contentLength = head.contentLength;
  // The body goes on as the target coded it, under the target's coding.
  reply.compression = ReplyCompression::Precoded;
  for (const auto& [key, value] : head.headers) {
    const std::string& name = key.GetString();
    if (name.empty() || IsHopHeader(name)) continue;
    if (value.Type() == ValueType::StringList) {
      std::string joined;
      for (const std::string& part : value.GetStringList()) {
        if (!joined.empty()) joined += ", ";
        joined += part;
      }
      reply.headers[name] = joined;
    } else {
      reply.headers[name] = value.GetString();
    }
  }
  if (head.status == 204 || head.status == 304 || head.status < 200) reply.contentLength = 0;
  return reply;
}

// The "Host" value: the host (an IPv6 literal in brackets), with ":port"
// when the port is not the scheme's default.
std::string TargetHostValue(const Url& url, uint32_t port, uint32_t standard) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  return port == standard ? host : host + ":" + UIntToString(port);
}

// Whether the target's path after `prefix` names nothing above the mapped
// path: no "." or ".." segment and no encoded separator, decoded or not.
bool StaysBelowPrefix(std::string_view target, std::string_view prefix) {
  size_t skip = prefix.size();
  if ((target.empty() || target.front() != '/') && skip > 0) --skip;  // the lookup put a "/" in front
  const std::string_view rest = target.substr(std::min(target.size(), skip));
  const RequestPath parsed(std::string("/") + std::string(rest.substr(0, rest.find('?'))));
  for (const std::string& segment : parsed.segments) {
    if (segment == "." || segment == ".." || segment.find_first_of("/\\") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

bool LookUpForward(const PropertyMap& table, std::string_view target, PropertyMap& creation) {
  std::string withSlash;
  if (target.empty() || target.front() != '/') {
    withSlash = "/" + std::string(target);
    target = withSlash;
  }
  const Value* best = nullptr;
  std::string_view bestPrefix;
  for (const auto& [key, entry] : table) {
    const std::string& prefix = key.GetString();
    if (prefix.empty() || prefix.size() <= bestPrefix.size() || target.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = target.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?') continue;
    best = &entry;
    bestPrefix = prefix;
  }
  if (!best) return false;
  const PropertyMap& entry = best->GetMap();
  creation.Set(Value(kTypeKey), Value(page_type::kProxyRequest));
  creation.Set(Value(kProxyTargetKey), Value(entry.GetByName("target").GetString() +
                                             std::string(target.substr(bestPrefix.size()))));
  creation.Set(Value(kProxySourceKey), Value(bestPrefix));
  const Value& protection = entry.GetByName("protection");
  if (!protection.GetString().empty()) creation.Set(Value(front::kProtection), protection);
  return true;
}

size_t ForwardedFor::MaxBufferedBody() { return g_maxBufferedBody; }
void ForwardedFor::SetMaxBufferedBody(size_t bytes) { g_maxBufferedBody = bytes; }

size_t ForwardedFor::ReplyBufferPeak() { return g_replyBufferPeak; }
void ForwardedFor::ResetReplyBufferPeak() { g_replyBufferPeak = 0; }

ForwardedFor::ForwardedFor() : alive_(std::make_shared<bool>(true)) {}

ForwardedFor::~ForwardedFor() {
  if (client_) {
    if (client_->GetUser() == static_cast<ISocketUser*>(&clientSide_)) client_->SetUser(nullptr);
    client_->FinishReply();
  }
  if (target_) {
    target_->SetUser(nullptr);
    target_->Close();
  }
}

template <class F>
auto ForwardedFor::Continuation(F step) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, step = std::move(step)](auto&&... args) mutable {
    const std::shared_ptr<bool> flag = alive.lock();
    if (!flag || !*flag || ended_) return;
    InterfacePtr<IObj> hold(Identity());
    pending_ = nullptr;
    step(std::forward<decltype(args)>(args)...);
  };
}

IObj* ForwardedFor::Ancestor(int steps) {
  IObj* object = Identity();
  for (int i = 0; i < steps && object; ++i) {
    auto* owned = CastTo<IOwned>(object);
    object = owned ? owned->GetOwner().Get() : nullptr;
  }
  return object;
}

void ForwardedFor::Destroy(PropertyMap properties) {
  *alive_ = false;
  ended_ = true;
  if (std::function<void()> pending = std::exchange(pending_, nullptr)) pending();
  InterfacePtr<IHTTPRequestSocket> client = std::move(client_);
  client_ = nullptr;
  if (client) {
    if (client->GetUser() == static_cast<ISocketUser*>(&clientSide_)) client->SetUser(nullptr);
    client->FinishReply();
  }
  InterfacePtr<IHTTPClientSocket> target = std::move(target_);
  target_ = nullptr;
  if (target) {
    target->SetUser(nullptr);
    target->Close();
  }
  PropertyObjectBase::Destroy(std::move(properties));
}

void ForwardedFor::End() {
  if (ended_) return;
  InterfacePtr<IObj> hold(Identity());
  DestroyObject(Identity());
}

void ForwardedFor::PauseVisitor(bool pause) {
  if (auto* props = CastTo<IProp>(client_.Get())) props->Set(Value(httpprop::kReadSuspend), Value(int32_t{pause}));
}

void ForwardedFor::PauseTarget(bool pause) {
  if (auto* props = CastTo<IProp>(target_.Get())) props->Set(Value(httpprop::kReadSuspend), Value(int32_t{pause}));
}

void ForwardedFor::HandleRequest(InterfacePtr<IHttpResponse> response) {
  InterfacePtr<IObj> hold(Identity());
  if (!response) {
    End();
    return;
  }
  if (auto* service = CastTo<IProp>(Ancestor(4))) {
    if (auto* meter = static_cast<TrafficMeter*>(service->Get(Value(kRequestMeterKey)).AsPointer())) meter->AddBytes(1);
  }
  visitor_ = response->GetRequest();
  if (!StaysBelowPrefix(visitor_.path, Get(Value(kProxySourceKey)).GetString())) {
    // "/app/../admin" would reach the target's "/admin", outside what the
    // forward table maps.
    SendCannedReplyTo(InterfacePtr<IObj>(response), 400);
    End();
    return;
  }
  const bool chunked = visitor_.Count("transfer-encoding") > 0;
  bodyLength_ = chunked ? kAllBits : uint64_t(std::max<int64_t>(visitor_.contentLength, 0));
  requestBody_ = response->TakeBody();
  if (client_) client_->FinishReply();
  client_ = response->Detach();
  response = nullptr;
  if (!client_) {
    End();
    return;
  }
  client_->SetUser(&clientSide_);
  bufferMode_ = bodyLength_ == kAllBits;
  // In streaming mode the body waits unread until the target asks for it.
  PauseVisitor(!bufferMode_);
  StartAccessCheck();
}

void ForwardedFor::StartAccessCheck() {
  const RequestPath source(Get(Value(kProxySourceKey)).GetString());
  IObj* site = Ancestor(3);
  pending_ = ReadPageProtection(site, source.segments, Continuation([this](std::string protection) {
    const std::string own = Get(Value(front::kProtection)).GetString();
    if (!own.empty()) protection = own;
    IObj* visitor = Ancestor(1);
    std::string userName;
    if (auto* props = CastTo<IProp>(visitor)) userName = props->Get(Value(HashName("username"))).GetString();
    pending_ = LoadUserRecord(
        Ancestor(3), userName, UserNameMatch::Folded,
        Continuation([this, protection = std::move(protection)](PropertyMap record, uint32_t error) mutable {
          if (error != 0) {
            // No record, no level: the visitor counts as a guest, whose
            // level the record of an empty name gives.
            record = PropertyMap();
          }
          const uint32_t level = record.GetByName("level").ToUInt32Or(0);
          pending_ = CheckAccessLevel(Ancestor(1), level, Get(Value(kProxySourceKey)).GetString(), protection,
                                      "forward", Continuation([this](uint32_t result) { OnAccessResult(result); }));
        }));
  }));
}

void ForwardedFor::AnswerAndEnd(uint32_t status, std::string_view body) {
  InterfacePtr<IObj> hold(Identity());
  InterfacePtr<IHTTPRequestSocket> client = std::move(client_);
  client_ = nullptr;
  if (client) {
    // Whatever remains of the request body is read and dropped.
    if (auto* props = CastTo<IProp>(client.Get())) props->Set(Value(httpprop::kReadSuspend), Value(int32_t{0}));
    if (client->GetUser() == static_cast<ISocketUser*>(&clientSide_)) client->SetUser(nullptr);
    SendPageReply(status, PropertyMap(), "text/plain", std::string(body), nullptr, client.Get());
  }
  End();
}

void ForwardedFor::OnAccessResult(uint32_t code) {
  if (code == kAccessDeniedCode) return AnswerAndEnd(404, "404 not found\r\n");
  if (code != 0) return AnswerAndEnd(500, "500 server error\r\n");
  if (!bufferMode_) return StartForwarding();
  accessGranted_ = true;
  if (bodyComplete_) StartForwarding();
}

void ForwardedFor::FailForwarding() {
  if (!replyHeadSent_) return AnswerAndEnd(502, "502 bad gateway\r\n");
  // A reply that has begun cannot be mended: the visitor must see it cut.
  if (client_) {
    if (client_->GetUser() == static_cast<ISocketUser*>(&clientSide_)) client_->SetUser(nullptr);
    InterfacePtr<IHTTPRequestSocket> client = std::move(client_);
    client_ = nullptr;
    client->Abort();
  }
  End();
}

void ForwardedFor::StartForwarding() {
  const Url url = ParseUrl(Get(Value(kProxyTargetKey)).GetString());
  const bool https = EqualsNoCase(std::string_view(url.scheme), "https");
  if (!https && !EqualsNoCase(std::string_view(url.scheme), "http")) return FailForwarding();
  const uint32_t standard = https ? 443 : 80;
  const uint32_t port = url.port.empty() ? standard : ParseUInt(url.port);

  std::string forwarded;
  if (const auto incoming = visitor_.Find("x-forwarded-for")) forwarded = std::string(*incoming);
  if (!forwarded.empty()) forwarded += ", ";
  if (client_) forwarded += AddressToString(client_->GetRemoteAddress());
  PropertyMap headers = BuildRequestHeaders(PropertyMap(), url);
  headers.Set(Value("X-Forwarded-For"), Value(forwarded));

  outgoing_.method = visitor_.method;
  outgoing_.target = url.path.empty() ? "/" : url.path;
  outgoing_.hostValue = TargetHostValue(url, port, standard);
  outgoing_.version = visitor_.version;
  outgoing_.headers = std::move(headers);
  outgoing_.contentLength = bufferMode_ ? requestBody_.size() : bodyLength_;

  auto* site = CastTo<IProp>(Ancestor(3));
  PropertyMap route = site ? site->Get(Value(kOutProxy)).GetMap() : PropertyMap();
  const std::string host = url.host;
  RouteNotifications notes = RouteNotifications::Quiet();
  notes.gateReads = true;
  pending_ = OpenRoutedConnection(
      std::move(route), IntegerSetting(site, kRouteIpMode), LocalAddressSetting(site, kOutAddr4),
      LocalAddressSetting(site, kOutAddr6), host, static_cast<int32_t>(port), IntegerSetting(site, kOutIpMode),
      kForwardLookupPriority, kForwardConnectSeconds, std::move(notes),
      Continuation([this, https, host](InterfacePtr<IStrmSocket> stream, NetErrorCode code) {
        if (code != 0 || !stream) return FailForwarding();
        OnConnected(std::move(stream), https, host);
      }));
}

void ForwardedFor::OnConnected(InterfacePtr<IStrmSocket> stream, bool https, const std::string& host) {
  if (!https) return AttachTarget(std::move(stream));
  pending_ = StartTls(std::move(stream), host, TlsPeerCheck::kCheckHost,
                      Continuation([this](InterfacePtr<IStrmSocket> secured, NetErrorCode code) {
                        if (code != 0 || !secured) return FailForwarding();
                        AttachTarget(std::move(secured));
                      }));
}

void ForwardedFor::AttachTarget(InterfacePtr<IStrmSocket> stream) {
  if (target_) {
    target_->SetUser(nullptr);
    target_->Close();
  }
  try {
    // No limit of its own: the relay's flow control bounds what waits.
    target_ = CreateHttpClientCodec(std::move(stream), kAllBits, BodyCodings::PassThrough);
  } catch (const std::exception&) {
    return FailForwarding();
  }
  target_->SetUser(&targetSide_);
}

// ---------------------------------------------------------------------------
// The visitor's side.

void* ForwardedFor::ClientSide::Cast(InterfaceId id) {
  if (id == IHTTPRequestSocketUser::kId) return static_cast<IHTTPRequestSocketUser*>(this);
  if (id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId) return static_cast<IStrmSocketUser*>(this);
  return nullptr;
}
void ForwardedFor::ClientSide::AddRef() { owner_.Identity()->AddRef(); }
void ForwardedFor::ClientSide::Release() { owner_.Identity()->Release(); }

void ForwardedFor::ClientSide::OnClosed(NetErrorCode) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  // The connection has ended and forgotten its user: let it go unfinished.
  f.client_ = nullptr;
  f.End();
}

void ForwardedFor::ClientSide::OnReceived(std::string&& bytes) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  f.requestBody_ += bytes;
  if (f.bufferMode_) {
    if (f.requestBody_.size() > g_maxBufferedBody) f.AnswerAndEnd(413, "413 request entity too large\r\n");
    return;
  }
  if (f.target_) f.target_->RequestWritable();
  if (f.requestBody_.size() > kFlowThreshold) f.PauseVisitor(true);
}

void ForwardedFor::ClientSide::OnWritable() {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  if (!f.client_) return;
  if (!f.replyBuffer_.empty()) {
    f.client_->RequestWritable();
    f.replyBuffer_ = f.client_->Send(std::move(f.replyBuffer_));
    if (f.replyBuffer_.empty() && !f.replyComplete_) f.PauseTarget(false);
    if (!f.replyBuffer_.empty() || !f.replyComplete_) return;
  }
  if (!f.replyComplete_) return;
  f.client_->EndReply(f.replyTrailers_);
  auto* props = CastTo<IProp>(f.client_.Get());
  if (props && props->Get(Value(httpprop::kBodyRemaining)).ToUInt64Or(1) == 0 &&
      props->Get(Value(httpprop::kReplyRemaining)).ToUInt64Or(1) == 0) {
    // The connection ends the exchange itself once the last reply bytes
    // have gone, and then tells this side (OnClosed with 0); finishing it
    // from here could cut off what it still holds.
    f.client_->RequestWritable();
    return;
  }
  InterfacePtr<IHTTPRequestSocket> client = std::move(f.client_);
  f.client_ = nullptr;
  if (props) props->Set(Value(httpprop::kReadSuspend), Value(int32_t{0}));
  if (client->GetUser() == static_cast<ISocketUser*>(this)) client->SetUser(nullptr);
  client->FinishReply();
  f.End();
}

uint32_t ForwardedFor::ClientSide::PendingOutputBytes() {
  return static_cast<uint32_t>(std::min<size_t>(owner_.replyBuffer_.size(), UINT32_MAX));
}

void ForwardedFor::ClientSide::OnEnd(HttpTrailers&&) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  if (!f.bufferMode_ || f.bodyComplete_) return;
  f.bodyLength_ = f.requestBody_.size();
  f.bodyComplete_ = true;
  if (f.accessGranted_) f.StartForwarding();
}

// ---------------------------------------------------------------------------
// The target's side.

void* ForwardedFor::TargetSide::Cast(InterfaceId id) {
  if (id == IHTTPClientSocketUser::kId || id == ISocketUser::kId || id == IObj::kId)
    return static_cast<IHTTPClientSocketUser*>(this);
  return nullptr;
}
void ForwardedFor::TargetSide::AddRef() { owner_.Identity()->AddRef(); }
void ForwardedFor::TargetSide::Release() { owner_.Identity()->Release(); }

void ForwardedFor::TargetSide::OnClosed(NetErrorCode) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  // The codec has closed its connection and forgotten its user.
  f.target_ = nullptr;
  // A reply that ended with the connection is complete: the visitor's side
  // hands over what waits and finishes.
  if (f.replyComplete_) {
    if (f.client_) f.client_->RequestWritable();
    return;
  }
  f.FailForwarding();
}

void ForwardedFor::TargetSide::OnData(std::string&& bytes) {
  ForwardedFor& f = owner_;
  if (f.replyBuffer_.empty()) {
    f.replyBuffer_ = std::move(bytes);
  } else {
    f.replyBuffer_ += bytes;
  }
  g_replyBufferPeak = std::max(g_replyBufferPeak, f.replyBuffer_.size());
  if (f.client_) f.client_->RequestWritable();
  if (f.replyBuffer_.size() > kFlowThreshold) f.PauseTarget(true);
}

void ForwardedFor::TargetSide::SendBody() {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  if (!f.target_) return;
  if (f.requestBody_.empty()) {
    // The target wants body bytes that have not come: read on, whatever
    // the visitor's connection held when it was taken over.
    f.PauseVisitor(false);
    return;
  }
  f.requestBody_ = f.target_->Send(std::move(f.requestBody_));
  if (!f.target_) return;
  if (f.requestBody_.empty()) {
    f.PauseVisitor(false);
  } else {
    f.target_->RequestWritable();
  }
}

uint32_t ForwardedFor::TargetSide::PendingBytes() {
  return static_cast<uint32_t>(std::min<size_t>(owner_.requestBody_.size(), UINT32_MAX));
}

RequestHead ForwardedFor::TargetSide::TakeRequestHead() {
  ForwardedFor& f = owner_;
  if (f.headGiven_) return RequestHead();
  f.headGiven_ = true;
  if (!f.bufferMode_ && f.bodyLength_ != 0 && f.requestBody_.empty() && f.client_) f.client_->Send100Continue();
  return f.outgoing_;
}

void ForwardedFor::TargetSide::OnResponseHead(ResponseHead head) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  if (!f.client_ || head.status == 0) return f.FailForwarding();
  f.replyHeadSent_ = true;
  f.client_->SendReply(VisitorReplyHead(head), std::string());
}

void ForwardedFor::TargetSide::OnResponseEnd(PropertyMap trailers) {
  ForwardedFor& f = owner_;
  InterfacePtr<IObj> hold(f.Identity());
  f.PauseTarget(false);
  f.replyComplete_ = true;
  for (const auto& [key, value] : trailers) f.replyTrailers_[key.GetString()] = value.GetString();
  if (f.replyBuffer_.empty() && f.client_) f.client_->RequestWritable();
}

}  // namespace bh
