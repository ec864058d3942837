#pragma once
// The server side of TLS: one OpenSSL server context holding a certificate
// chain and its RSA private key. Shared by the sessions that use it and never
// changed after it is made.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/tls/CertificateAndKey.h"

struct ssl_ctx_st;

namespace bh {

class TlsContext;
using TlsContextRef = std::shared_ptr<TlsContext>;

// Why a maker refused its input.
enum class TlsContextError : uint8_t {
  kNone,
  kOpenSslFailure,     // OpenSSL could not make the context
  kBadCertificate,     // a certificate does not parse or is refused
  kBadPrivateKey,      // the key does not parse, is not RSA, or is refused
  kKeyMismatch,        // the key does not belong to the first certificate
};

// What a maker returns: a context, or none and the reason. A site whose
// certificate or key is unusable must learn so instead of getting a context
// on which every handshake fails.
struct TlsContextResult {
  TlsContextRef context;
  TlsContextError error = TlsContextError::kNone;
  explicit operator bool() const { return context != nullptr; }
};

class TlsContext {
 public:
  // Takes ownership of `ctx` (freed with the context).
  explicit TlsContext(ssl_ctx_st* ctx);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* Native() const { return ctx_; }

  // Whether a certificate and a matching private key are installed.
  bool HasCertificateAndKey() const;
  // The DER certificates the context sends: its own, then its extra chain.
  std::vector<std::string> CertificatesDer() const;
  // The same as PEM blocks: "\n-----BEGIN CERTIFICATE-----\n", the DER in
  // base64 on one line, "\n-----END CERTIFICATE-----\n".
  std::vector<std::string> CertificatesPem() const;

 private:
  ssl_ctx_st* ctx_;
};

// certificates: one PEM certificate block per text, own certificate first.
// privateKey: a PEM RSA key ("RSA PRIVATE KEY" or "PRIVATE KEY"), or empty.
// An empty list gives a context with no certificate and an empty key one with
// no key; text that does not parse, or a key that does not match the first
// certificate, is refused.
TlsContextResult MakeTlsContextFromPem(const std::vector<std::string>& certificates,
                                       std::string_view privateKey);
// The same with the DER forms.
TlsContextResult MakeTlsContextFromDer(const CertificateAndKey& certificateAndKey);

// A self-signed certificate with a new RSA 2048-bit key: X.509 version 1,
// serial = serial & 0x7FFFFFFF, valid from now for 157680000 seconds, subject
// and issuer C, O, CN, signed with SHA-256.
CertificateAndKey MakeSelfSignedCertificate(std::string_view country, std::string_view organisation,
                                            std::string_view commonName, uint32_t serial);

// Used by the TLS session module: the seconds of validity of the maker above.
inline constexpr long kSelfSignedValiditySeconds = 157680000;

}  // namespace bh
