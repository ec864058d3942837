#pragma once
// The server side of a DTLS handshake that negotiates SRTP keys (RFC 5764).
// It touches no socket: the owner feeds it each datagram that arrives, sends
// what TakeOutgoing returns and, after the handshake, exports the keys.
#include <cstdint>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/object/ObjectImpl.h"
#include "net/tls/CertificateAndKey.h"

struct ssl_ctx_st;
struct ssl_st;

namespace bh {

struct IDTLSSession : IObj {
  static constexpr InterfaceId kId = 0x25865389u;

  // Hands one datagram to the session: <= 0 when it was refused, 1 once the
  // handshake is finished, otherwise the result of one handshake step.
  virtual int32_t Receive(const std::string& datagram) = 0;
  // Every record produced since the last call, back to back.
  virtual std::string TakeOutgoing() = 0;
  // 60 bytes of keying material (client key, server key, client salt, server
  // salt) and the tag length in bits (80 or 32); empty before the handshake
  // ends or when no known profile was negotiated.
  virtual std::string ExportSrtpKeys() = 0;
  virtual int32_t Reserved() = 0;

 protected:
  ~IDTLSSession() = default;
};
static_assert(IDTLSSession::kId == HashName("IDTLSSession"));

class DtlsSrtpSession : public ObjectImpl<ObjectImplRoot, IDTLSSession> {
 public:
  // Datagram size assumed for the handshake; the transport below is UDP on a
  // typical 1500-byte link.
  static constexpr long kMtu = 1200;

  DtlsSrtpSession();
  ~DtlsSrtpSession();

  int32_t Receive(const std::string& datagram) override;
  std::string TakeOutgoing() override;
  std::string ExportSrtpKeys() override;
  int32_t Reserved() override { return 0; }

  // Nanoseconds until the handshake's retransmission timer runs out, or -1
  // when none is running. The owner calls HandleTimeout when it does.
  int64_t RetransmitDelayNanoseconds();
  // Resends the last flight when its timer ran out; its datagrams then wait
  // for TakeOutgoing.
  void HandleTimeout();

  bool Ready() const { return ssl_ != nullptr; }

 private:
  friend InterfacePtr<IDTLSSession> CreateDtlsSrtpSession(const CertificateAndKey&);

  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
};

// A new session on the certificates and key. None when the certificate or key
// does not load or does not match: such a session could never finish a
// handshake.
InterfacePtr<IDTLSSession> CreateDtlsSrtpSession(const CertificateAndKey& certificateAndKey);

}  // namespace bh
