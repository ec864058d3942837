#include "net/tls/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "core/usage/AllocCategoryScope.h"
#include "net/NetworkLoop.h"
#include "net/settings/NetworkSettings.h"

namespace bh {

uint32_t g_sslTimeoutSeconds = 15;
uint32_t g_sslAcceptTimeoutSeconds = 15;

void DeclareTlsSettings() {
  DeclareBoundInteger(kSslTimeoutSettingId, &g_sslTimeoutSeconds, 15, 3, 600, "SSL");
  DeclareBoundInteger(kSslAcceptTimeoutSettingId, &g_sslAcceptTimeoutSeconds, 15, 3, 600, "SSL");
}

namespace {

struct RootList {
  std::vector<X509*> certificates;
  ~RootList() {
    for (X509* cert : certificates) X509_free(cert);
  }
};

std::vector<X509*>& ExtraRoots() {
  static RootList roots;
  return roots.certificates;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

SSL_CTX* MakeOwnContext(TlsSession::Role role) {
  SSL_CTX* ctx = SSL_CTX_new(role == TlsSession::Role::kServer ? TLS_server_method() : TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (role == TlsSession::Role::kServer) InstallServerNameCallback(ctx);
  return ctx;
}

void LoadTrustedRoots(SSL_CTX* ctx) {
  SSL_CTX_set_default_verify_paths(ctx);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (X509* root : ExtraRoots()) X509_STORE_add_cert(store, root);
  ERR_clear_error();
}

}  // namespace

bool AddTrustedRootPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  ERR_clear_error();
  if (!cert) return false;
  ExtraRoots().push_back(cert);
  return true;
}

InterfacePtr<IStrmSocket> TlsSession::Create(TlsSession** session) {
  auto* made = new RefCounted<TlsSession>();
  *session = made;
  return InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(made));
}

TlsSession::TlsSession() : link_(*this, *Self()) {}

TlsSession::~TlsSession() { Close(); }

void* TlsSession::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  return ObjectImpl::Cast(id);
}

void TlsSession::Start(Role role, TlsContextRef context, TlsServerNameSelection selection,
                       InterfacePtr<IStrmSocket> stream, const std::string& host, TlsPeerCheck check,
                       std::function<void(NetErrorCode)> completion) {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  server_ = role == Role::kServer;
  selection_ = std::move(selection);
  completion_ = std::move(completion);
  if (server_ && context) {
    ssl_ = SSL_new(context->Native());
    context_ = std::move(context);
  } else {
    ownCtx_ = MakeOwnContext(role);
    if (ownCtx_) ssl_ = SSL_new(ownCtx_);
  }
  bool checkImpossible = false;
  if (ssl_) {
    if (!server_ && check == TlsPeerCheck::kCheckHost) {
      LoadTrustedRoots(ownCtx_);
      SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
      if (host.empty()) {
        checkImpossible = true;
      } else if (IsIpLiteral(host)) {
        // An address is matched against the certificate's IP entries, never
        // as a DNS name, and is not a server name (RFC 6066, 3).
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
      } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl_, host.c_str());
      }
    } else {
      SSL_set_verify(ssl_, SSL_VERIFY_NONE, nullptr);
    }
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set0_rbio(ssl_, in);
    SSL_set0_wbio(ssl_, out);
    if (server_) SetServerNameHandler(ssl_, this);
    if (!server_ && !host.empty() && !IsIpLiteral(host)) SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (server_) {
      SSL_accept(ssl_);
    } else {
      SSL_connect(ssl_);
    }
    ERR_clear_error();
  }
  link_.Attach(std::move(stream));
  if (!ssl_ || !link_ || checkImpossible) {
    PostFailure(neterr::kTlsBadData);
    return;
  }
  Below()->RequestWritable();
}

PackedAddress TlsSession::GetLocalAddress() { return link_ ? Below()->GetLocalAddress() : PackedAddress(); }
PackedAddress TlsSession::GetRemoteAddress() { return link_ ? Below()->GetRemoteAddress() : PackedAddress(); }

void TlsSession::SetUser(IObj* user) { user_ = user ? CastTo<IStrmSocketUser>(user) : nullptr; }

void TlsSession::RequestWritable() {
  if (Failed() || !link_) return;
  Below()->RequestWritable();
}

std::string TlsSession::Send(std::string&& bytes) {
  if (completion_ || Failed() || !ssl_ || bytes.empty()) return std::move(bytes);
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  // Partial writes are on, so offering at most INT_MAX bytes of a larger
  // buffer is a partial write, not a failure.
  int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
  if (n > 0) {
    FlushWriteBuffer();
    if (link_) Below()->RequestWritable();
    bytes.erase(0, static_cast<size_t>(n));
    return std::move(bytes);
  }
  int kind = SSL_get_error(ssl_, n);
  ERR_clear_error();
  if (kind == SSL_ERROR_WANT_READ) return std::move(bytes);
  if (kind == SSL_ERROR_WANT_WRITE) {
    if (link_) Below()->RequestWritable();
    return std::move(bytes);
  }
  PostFailure(neterr::kTlsSendError);
  return std::move(bytes);
}

// Gives the stream below what it takes of the ciphertext. The write
// buffer is read straight into the outgoing string, one copy; what the
// stream leaves waits there, ahead of later ciphertext.
void TlsSession::FlushWriteBuffer() {
  if (!ssl_ || !link_) return;
  BIO* out = SSL_get_wbio(ssl_);
  for (;;) {
    if (const size_t pending = BIO_ctrl_pending(out); pending > 0) {
      const size_t had = outgoing_.size();
      outgoing_.resize(had + pending);
      const int n = BIO_read(out, outgoing_.data() + had, static_cast<int>(std::min<size_t>(pending, INT_MAX)));
      outgoing_.resize(had + static_cast<size_t>(std::max(n, 0)));
    }
    if (outgoing_.empty()) return;
    const size_t offered = outgoing_.size();
    // Taken out first: Send may leave its argument as it was.
    std::string offer = std::move(outgoing_);
    outgoing_.clear();
    std::string rest = Below()->Send(std::move(offer));
    // Whatever the stream's Send queued here meanwhile comes after.
    rest.append(outgoing_);
    outgoing_ = std::move(rest);
    if (outgoing_.size() >= offered || !ssl_ || !link_) return;
  }
}

size_t TlsSession::PendingCiphertext() const {
  return outgoing_.size() + (ssl_ ? BIO_ctrl_pending(SSL_get_wbio(ssl_)) : 0);
}

void TlsSession::PostFailure(NetErrorCode code) {
  if (Failed()) return;
  InterfacePtr<IObj> self(Self());
  withdrawFailure_ = PostCancellableTask(GetNetworkTaskQueue(), [self, code, this]() {
    withdrawFailure_ = nullptr;
    Fail(code);
  });
}

void TlsSession::Fail(NetErrorCode code) {
  if (Failed()) return;
  if (completion_) {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    Close();
    completion(code == 0 ? neterr::kTlsDropped : code);
    return;
  }
  IStrmSocketUser* user = user_;
  user_ = nullptr;
  InterfacePtr<IObj> hold(Self());
  Close();
  if (user) user->OnClosed(code);
}

void TlsSession::Close() {
  if (withdrawFailure_) {
    auto withdraw = std::move(withdrawFailure_);
    withdrawFailure_ = nullptr;
    withdraw();
  }
  if (ssl_ && user_ && !completion_ && link_) {
    if (!closing_) closing_ = InterfacePtr<IObj>(Self());
    user_ = nullptr;
    SSL_shutdown(ssl_);
    ERR_clear_error();
    WritablePath();
    return;
  }
  completion_ = nullptr;
  user_ = nullptr;
  // What OpenSSL still has to say goes first, as far as the stream takes it:
  // above all the fatal alert of a failed handshake, which tells the peer why.
  FlushWriteBuffer();
  link_.Detach();
  pendingInput_.clear();
  heldPlaintext_.clear();
  outgoing_.clear();
  if (ssl_) {
    SetServerNameHandler(ssl_, nullptr);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ownCtx_) {
    SSL_CTX_free(ownCtx_);
    ownCtx_ = nullptr;
  }
  context_ = nullptr;
  selection_ = nullptr;
  InterfacePtr<IObj> closing = std::move(closing_);
  closing_ = nullptr;
}

void TlsSession::SignalCompletion() {
  if (link_) Below()->RequestWritable();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(0);
}

// Received bytes the user has not had yet: ciphertext not yet read (pending
// or in the read buffer) and plaintext held for want of a user.
size_t TlsSession::WaitingInput() const {
  size_t waiting = pendingInput_.size() + heldPlaintext_.size();
  if (ssl_) waiting += BIO_ctrl_pending(SSL_get_rbio(ssl_));
  return waiting;
}

void TlsSession::ReceivePath(std::string&& bytes) {
  if (Failed() || !ssl_) return;
  if (WaitingInput() > kPendingInputLimit) {
    Fail(neterr::kTlsBufferOverflow);
    return;
  }
  pendingInput_.append(bytes);
  if (link_) Below()->RequestWritable();
  InterfacePtr<IObj> hold(Self());
  DeliverInput();
}

// False when delivery must stop: no user, or the user went away.
bool TlsSession::DeliverHeldPlaintext() {
  if (heldPlaintext_.empty()) return true;
  if (!user_) return false;
  std::string out = std::move(heldPlaintext_);
  heldPlaintext_.clear();
  user_->OnReceived(std::move(out));
  return user_ != nullptr && ssl_ != nullptr;
}

// Feeds the pending input to OpenSSL and gives the plaintext to the user. After
// the handshake, received bytes wait as ciphertext while there is no user
// (within the input limit) rather than being read and dropped.
void TlsSession::DeliverInput() {
  bool first = true;
  while (ssl_) {
    if (!pendingInput_.empty()) {
      int written = BIO_write(SSL_get_rbio(ssl_), pendingInput_.data(), static_cast<int>(pendingInput_.size()));
      if (written <= 0) {
        Fail(neterr::kTlsBadData);
        return;
      }
      pendingInput_.erase(0, static_cast<size_t>(written));
    } else if (!first) {
      return;
    }
    first = false;
    if (completion_ && SSL_is_init_finished(ssl_)) {
      SignalCompletion();
      if (!user_) return;
    }
    if (!DeliverHeldPlaintext()) return;
    while (ssl_) {
      if (!completion_ && !user_) return;
      plaintext_.resize(kPlaintextReadSize);
      int n = SSL_read(ssl_, plaintext_.data(), kPlaintextReadSize);
      if (n > 0) {
        plaintext_.resize(static_cast<size_t>(n));
        if (completion_ && SSL_is_init_finished(ssl_)) SignalCompletion();
        std::string out = std::move(plaintext_);
        plaintext_.clear();
        if (!user_) {
          heldPlaintext_.append(out);
          return;
        }
        user_->OnReceived(std::move(out));
        if (!user_) return;
        continue;
      }
      if (n == 0) {
        // The peer's close alert may come right behind its last handshake
        // message: the handshake still finished.
        if (completion_ && SSL_is_init_finished(ssl_)) {
          SignalCompletion();
          if (!user_) return;
        }
        // After its close alert the peer sends nothing more (RFC 8446
        // section 6.1): the stream has ended in order, even while the
        // connection below stays open.
        if (!completion_ && SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) {
          ERR_clear_error();
          Fail(0);
          return;
        }
        break;
      }
      int kind = SSL_get_error(ssl_, n);
      ERR_clear_error();
      if (kind == SSL_ERROR_WANT_READ) {
        // A handshake step may have finished with no plaintext yet.
        if (completion_ && SSL_is_init_finished(ssl_)) {
          SignalCompletion();
          if (!user_) return;
        }
        break;
      }
      if (kind == SSL_ERROR_WANT_WRITE) {
        if (link_) Below()->RequestWritable();
        return;
      }
      Fail(neterr::kTlsBadData);
      return;
    }
  }
}

void TlsSession::WritablePath() {
  if (Failed() || !ssl_) return;
  InterfacePtr<IObj> hold(Self());
  while (ssl_ && link_) {
    if (PendingCiphertext() > 0) {
      FlushWriteBuffer();
      if (!ssl_) return;
      if (PendingCiphertext() > 0) return;
    }
    if (completion_) {
      if (!SSL_is_init_finished(ssl_)) return;
      SignalCompletion();
      if (!user_) return;
    }
    if (!user_) {
      if (closing_) Close();
      return;
    }
    user_->OnWritable();
    if (!user_ || !ssl_) return;
    if (PendingCiphertext() > 0) continue;
    // Input that waited for a user is delivered now that there is one.
    if (WaitingInput() > 0) DeliverInput();
    return;
  }
}

void TlsSession::OnSocketReceived(Sink&, std::string&& bytes) {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  ReceivePath(std::move(bytes));
}

void TlsSession::OnSocketWritable(Sink&) {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  WritablePath();
}

void TlsSession::OnSocketClosed(Sink&, NetErrorCode code) {
  if (InterfacePtr<IStrmSocket> below = link_.Drop()) below->SetUser(nullptr);
  Fail(code);
}

uint32_t TlsSession::SocketPendingOutput(Sink&) {
  if (Failed() || !ssl_) return 0;
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(PendingCiphertext(), UINT32_MAX));
  if (user_) count += user_->PendingOutputBytes();
  return count;
}

ServerNameAnswer TlsSession::OnServerName(const char* name) {
  if (name && selection_) {
    TlsContextRef chosen = selection_(name);
    if (!chosen) return ServerNameAnswer::kFatalAlert;
    context_ = std::move(chosen);
    SSL_set_SSL_CTX(ssl_, context_->Native());
    return ServerNameAnswer::kAccept;
  }
  return context_ ? ServerNameAnswer::kAccept : ServerNameAnswer::kFatalAlert;
}

Value TlsSession::Get(const Value& key) {
  if (key == kIsSslPropertyId) return Value(int32_t{1});
  return ForwardedProperties::Get(key);
}

namespace {

TlsAbort StartSession(TlsSession::Role role, uint32_t timeoutSeconds, InterfacePtr<IStrmSocket> stream,
                      TlsContextRef context, TlsServerNameSelection selection, const std::string& host,
                      TlsPeerCheck check, TlsCompletion completion) {
  auto shared = std::make_shared<TlsCompletion>(std::move(completion));
  auto holder = std::make_shared<std::function<void()>>();
  uint64_t due = MonotonicNanoseconds() + static_cast<uint64_t>(timeoutSeconds) * 1000000000ull;
  auto cancel = std::make_shared<Application::TimedTaskCancel>();
  *cancel = GetNetworkApplication().AddTimedTask(due, [holder, shared]() {
    auto close = std::move(*holder);
    *holder = nullptr;
    if (close) close();
    auto done = std::move(*shared);
    *shared = nullptr;
    if (done) done(nullptr, neterr::kTlsTimedOut);
  });
  TlsSession* session = nullptr;
  InterfacePtr<IStrmSocket> ref = TlsSession::Create(&session);
  auto sessionRef = std::make_shared<InterfacePtr<IStrmSocket>>(ref);
  auto handshake = [cancel, sessionRef, shared, holder](NetErrorCode code) {
    if (*cancel) (*cancel)();
    *holder = nullptr;
    auto done = std::move(*shared);
    *shared = nullptr;
    InterfacePtr<IStrmSocket> stream = std::move(*sessionRef);
    if (!done) return;
    if (code == 0) {
      done(std::move(stream), 0);
    } else {
      done(nullptr, code);
    }
  };
  *holder = [sessionRef]() {
    InterfacePtr<IStrmSocket> s = std::move(*sessionRef);
    if (s) s->Close();
  };
  session->Start(role, std::move(context), std::move(selection), std::move(stream), host, check,
                 std::move(handshake));
  return [holder, cancel]() {
    if (*cancel) (*cancel)();
    auto close = std::move(*holder);
    *holder = nullptr;
    if (close) close();
  };
}

}  // namespace

TlsAbort StartTls(InterfacePtr<IStrmSocket> stream, const std::string& host, TlsPeerCheck check,
                  TlsCompletion completion) {
  return StartSession(TlsSession::Role::kClient, g_sslTimeoutSeconds, std::move(stream), nullptr, nullptr, host,
                      check, std::move(completion));
}

TlsAbort AcceptTls(InterfacePtr<IStrmSocket> stream, TlsContextRef defaultContext, TlsServerNameSelection select,
                   TlsCompletion completion) {
  TlsServerNameSelection selection = [select = std::move(select), defaultContext](const std::string& name) {
    return select ? select(name) : defaultContext;
  };
  return StartSession(TlsSession::Role::kServer, g_sslAcceptTimeoutSeconds, std::move(stream),
                      std::move(defaultContext), std::move(selection), "", TlsPeerCheck::kNone,
                      std::move(completion));
}

}  // namespace bh
