#pragma once
// One TLS connection, client or server, over a byte stream, and itself a
// byte stream: code written against IStrmSocket runs unchanged over TLS.
// OpenSSL never touches a socket; the session moves ciphertext between the
// stream below and two memory buffers. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/tls/TlsContext.h"
#include "net/tls/TlsServerName.h"
#include "net/NetIds.h"

struct ssl_st;

namespace bh {

// Handshake completion: the secured stream and 0, or none and a code.
using TlsCompletion = std::function<void(InterfacePtr<IStrmSocket> stream, NetErrorCode code)>;
// The context for a host name the client sent; none aborts the handshake.
using TlsServerNameSelection = std::function<TlsContextRef(const std::string& hostName)>;
// Cancels the time-out and closes the session; its completion is not called.
using TlsAbort = std::function<void()>;

// How a client checks its server.
enum class TlsPeerCheck : uint8_t {
  // The chain must lead to a trusted root and the certificate must name the
  // host (a DNS name, or the address for an IP literal). With an empty host
  // the handshake fails: there is nothing to check the server against.
  kCheckHost,
  // No check at all, for links whose own protocol authenticates the peer.
  kNone,
};

// Handshake time-outs in seconds (3..600, default 15), mirrored from the
// network settings "ssl_timeout" and "ssl_accept_timeout".
extern uint32_t g_sslTimeoutSeconds;
extern uint32_t g_sslAcceptTimeoutSeconds;

// Declares both time-outs in the network settings registry and binds them.
void DeclareTlsSettings();

// Adds a PEM root certificate trusted by client sessions besides the
// system's store (tests add their own authority). False if it does not parse.
bool AddTrustedRootPem(std::string_view pem);

class TlsSession : public ObjectImpl<ObjectImplRoot, IStrmSocket, ForwardedProperties>, private TlsServerNameHandler {
 public:
  static constexpr uint32_t kIsSslPropertyId = ids::kIsSsl;
  // Received bytes not yet given to the user (ciphertext, and plaintext held
  // while there is no user) beyond which new bytes end the session.
  static constexpr size_t kPendingInputLimit = 131072;
  // Usage accounting tag of all session work.
  static constexpr uint8_t kUsageCategory = 3;
  static constexpr uint8_t kUsageSubcategory = 4;
  static constexpr int kPlaintextReadSize = 16384;

  enum class Role : uint8_t { kClient, kServer };

  // The new session, held by the returned reference.
  static InterfacePtr<IStrmSocket> Create(TlsSession** session);

  // Starts the handshake; `completion` gets 0 or a failure code.
  void Start(Role role, TlsContextRef context, TlsServerNameSelection selection, InterfacePtr<IStrmSocket> stream,
             const std::string& host, TlsPeerCheck check, std::function<void(NetErrorCode)> completion);

  void* Cast(InterfaceId id) override;

  // ISocket / IStrmSocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IProp: answers whether this is TLS; other keys are the layer below's.
  Value Get(const Value& key) override;

  void Fail(NetErrorCode code);

 protected:
  TlsSession();
  ~TlsSession();
  IObj* PropertyTarget() const override { return Below(); }

 private:
  using Sink = SocketEventSink<TlsSession, IStrmSocket>;
  friend Sink;

  // The ciphertext stream's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReceived(Sink& link, std::string&& bytes);
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);
  IStrmSocket* Below() const { return link_.Socket(); }

  ServerNameAnswer OnServerName(const char* name) override;
  void ReceivePath(std::string&& bytes);
  void DeliverInput();
  bool DeliverHeldPlaintext();
  size_t WaitingInput() const;
  void WritablePath();
  void SignalCompletion();
  void FlushWriteBuffer();
  // Ciphertext not yet taken by the stream below.
  size_t PendingCiphertext() const;
  void PostFailure(NetErrorCode code);
  bool Failed() const { return static_cast<bool>(withdrawFailure_); }
  IObj* Self() { return ObjectImplRoot::Identity(); }

  ssl_ctx_st* ownCtx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  std::string pendingInput_;
  std::string plaintext_;
  // Plaintext that arrived with the end of the handshake before a user was
  // set; given to the user first.
  std::string heldPlaintext_;
  // Ciphertext read from the write buffer that the stream below has not
  // taken yet; it goes out before anything newer.
  std::string outgoing_;
  // The session as the ciphertext stream's user, holding it; its references
  // are the session's.
  CountedSocketEventSink<TlsSession, IStrmSocket> link_;
  IStrmSocketUser* user_ = nullptr;
  std::function<void(NetErrorCode)> completion_;
  TlsServerNameSelection selection_;
  TlsContextRef context_;
  bool server_ = false;
  InterfacePtr<IObj> closing_;
  std::function<void()> withdrawFailure_;
};

// Client side. `host` is sent as the server name unless it is empty or an IP
// literal, and checked as `check` says.
TlsAbort StartTls(InterfacePtr<IStrmSocket> stream, const std::string& host, TlsPeerCheck check,
                  TlsCompletion completion);
// Server side: `select` (may be empty) picks the context for the server
// name; without it, or without a name, `defaultContext` serves.
TlsAbort AcceptTls(InterfacePtr<IStrmSocket> stream, TlsContextRef defaultContext, TlsServerNameSelection select,
                   TlsCompletion completion);

}  // namespace bh
