#include "net/tls/TlsContext.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/text/BaseEncoding.h"
#include "net/tls/TlsServerName.h"

namespace bh {

namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

BioPtr MemoryBuffer(std::string_view text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

X509Ptr ParsePemCertificate(std::string_view text) {
  BioPtr bio = MemoryBuffer(text);
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

X509Ptr ParseDerCertificate(std::string_view der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes mean the input was not one certificate.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
  return cert;
}

PkeyPtr OnlyRsa(PkeyPtr key) {
  if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

PkeyPtr ParsePemKey(std::string_view text) {
  BioPtr bio = MemoryBuffer(text);
  if (!bio) return nullptr;
  // No pass phrase callback: an encrypted key must not prompt on a terminal.
  static pem_password_cb* const noPassword = [](char*, int, int, void*) { return -1; };
  return OnlyRsa(PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr)));
}

PkeyPtr ParseDerKey(std::string_view der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return OnlyRsa(PkeyPtr(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()))));
}

// Steps shared by both makers, with the certificates and the key already parsed.
TlsContextResult Assemble(std::vector<X509Ptr> certificates, PkeyPtr key) {
  CtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return {nullptr, TlsContextError::kOpenSslFailure};
  for (size_t i = 0; i < certificates.size(); ++i) {
    if (i == 0) {
      if (SSL_CTX_use_certificate(ctx.get(), certificates[i].get()) != 1) {
        return {nullptr, TlsContextError::kBadCertificate};
      }
    } else {
      // The chain takes ownership on success.
      if (SSL_CTX_add_extra_chain_cert(ctx.get(), certificates[i].get()) != 1) {
        return {nullptr, TlsContextError::kBadCertificate};
      }
      (void)certificates[i].release();
    }
  }
  if (key) {
    if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
      // Also where the key does not belong to the certificate installed before.
      ERR_clear_error();
      return {nullptr, certificates.empty() ? TlsContextError::kBadPrivateKey : TlsContextError::kKeyMismatch};
    }
    if (!certificates.empty() && SSL_CTX_check_private_key(ctx.get()) != 1) {
      return {nullptr, TlsContextError::kKeyMismatch};
    }
  }
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  InstallServerNameCallback(ctx.get());
  return {std::make_shared<TlsContext>(ctx.release()), TlsContextError::kNone};
}

}  // namespace

TlsContext::TlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

bool TlsContext::HasCertificateAndKey() const {
  return SSL_CTX_get0_certificate(ctx_) != nullptr && SSL_CTX_get0_privatekey(ctx_) != nullptr &&
         SSL_CTX_check_private_key(ctx_) == 1;
}

std::vector<std::string> TlsContext::CertificatesDer() const {
  std::vector<std::string> out;
  auto add = [&out](X509* cert) {
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) return;
    std::string der(static_cast<size_t>(length), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(cert, &p) == length) out.push_back(std::move(der));
  };
  if (X509* own = SSL_CTX_get0_certificate(ctx_)) add(own);
  STACK_OF(X509)* chain = nullptr;
  SSL_CTX_get_extra_chain_certs(ctx_, &chain);
  for (int i = 0; chain && i < sk_X509_num(chain); ++i) add(sk_X509_value(chain, i));
  return out;
}

std::vector<std::string> TlsContext::CertificatesPem() const {
  std::vector<std::string> out;
  for (const std::string& der : CertificatesDer()) {
    out.push_back("\n-----BEGIN CERTIFICATE-----\n" + Base64Encode(der) + "\n-----END CERTIFICATE-----\n");
  }
  return out;
}

TlsContextResult MakeTlsContextFromPem(const std::vector<std::string>& certificates,
                                       std::string_view privateKey) {
  std::vector<X509Ptr> parsed;
  for (const std::string& text : certificates) {
    X509Ptr cert = ParsePemCertificate(text);
    if (!cert) {
      ERR_clear_error();
      return {nullptr, TlsContextError::kBadCertificate};
    }
    parsed.push_back(std::move(cert));
  }
  PkeyPtr key;
  if (!privateKey.empty()) {
    key = ParsePemKey(privateKey);
    if (!key) {
      ERR_clear_error();
      return {nullptr, TlsContextError::kBadPrivateKey};
    }
  }
  TlsContextResult result = Assemble(std::move(parsed), std::move(key));
  ERR_clear_error();
  return result;
}

TlsContextResult MakeTlsContextFromDer(const CertificateAndKey& certificateAndKey) {
  std::vector<X509Ptr> parsed;
  for (const std::string& der : certificateAndKey.certificates) {
    X509Ptr cert = ParseDerCertificate(der);
    if (!cert) {
      ERR_clear_error();
      return {nullptr, TlsContextError::kBadCertificate};
    }
    parsed.push_back(std::move(cert));
  }
  PkeyPtr key;
  if (!certificateAndKey.privateKey.empty()) {
    key = ParseDerKey(certificateAndKey.privateKey);
    if (!key) {
      ERR_clear_error();
      return {nullptr, TlsContextError::kBadPrivateKey};
    }
  }
  TlsContextResult result = Assemble(std::move(parsed), std::move(key));
  ERR_clear_error();
  return result;
}

CertificateAndKey MakeSelfSignedCertificate(std::string_view country, std::string_view organisation,
                                            std::string_view commonName, uint32_t serial) {
  CertificateAndKey out;
  PkeyPtr key(EVP_RSA_gen(2048));
  X509Ptr cert(X509_new());
  if (!key || !cert) return out;
  ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), serial & 0x7FFFFFFFu);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kSelfSignedValiditySeconds);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::pair<const char*, std::string_view> entries[] = {
      {"C", country}, {"O", organisation}, {"CN", commonName}};
  for (const auto& [field, value] : entries) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
  }
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    ERR_clear_error();
    return out;
  }
  int keyLength = i2d_PrivateKey(key.get(), nullptr);
  int certLength = i2d_X509(cert.get(), nullptr);
  if (keyLength <= 0 || certLength <= 0) return out;
  out.privateKey.assign(static_cast<size_t>(keyLength), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(out.privateKey.data());
  i2d_PrivateKey(key.get(), &p);
  std::string der(static_cast<size_t>(certLength), '\0');
  p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert.get(), &p);
  out.certificates.push_back(std::move(der));
  return out;
}

namespace {

int ServerNameCallback(SSL* ssl, int*, void*) {
  auto* handler = static_cast<TlsServerNameHandler*>(SSL_get_app_data(ssl));
  if (!handler) return SSL_TLSEXT_ERR_ALERT_FATAL;
  return static_cast<int>(handler->OnServerName(SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)));
}

}  // namespace

void InstallServerNameCallback(ssl_ctx_st* ctx) {
  SSL_CTX_set_tlsext_servername_callback(ctx, ServerNameCallback);
}

void SetServerNameHandler(ssl_st* ssl, TlsServerNameHandler* handler) { SSL_set_app_data(ssl, handler); }

}  // namespace bh
