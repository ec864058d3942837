#include "net/tls/DtlsSrtpSession.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/lifetime/RefCounted.h"

namespace bh {

namespace {

constexpr char kSrtpProfiles[] = "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32";
constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";
constexpr size_t kKeyingMaterialSize = 60;

bool InstallCredentials(SSL_CTX* ctx, const CertificateAndKey& in) {
  for (size_t i = 0; i < in.certificates.size(); ++i) {
    const std::string& der = in.certificates[i];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return false;
    if (i == 0) {
      int ok = SSL_CTX_use_certificate(ctx, cert);
      X509_free(cert);
      if (ok != 1) return false;
    } else if (SSL_CTX_add_extra_chain_cert(ctx, cert) != 1) {
      X509_free(cert);
      return false;
    }
  }
  if (!in.privateKey.empty()) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.privateKey.data());
    EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(in.privateKey.size()));
    if (!key) return false;
    int ok = SSL_CTX_use_PrivateKey(ctx, key);
    EVP_PKEY_free(key);
    if (ok != 1) return false;
  }
  // DTLS-SRTP authenticates the server by its certificate fingerprint, so a
  // server without a usable certificate and key can finish no handshake.
  return SSL_CTX_check_private_key(ctx) == 1;
}

}  // namespace

DtlsSrtpSession::DtlsSrtpSession() = default;

DtlsSrtpSession::~DtlsSrtpSession() {
  SSL_CTX_free(ctx_);
  SSL_free(ssl_);
}

InterfacePtr<IDTLSSession> CreateDtlsSrtpSession(const CertificateAndKey& certificateAndKey) {
  auto* session = new RefCounted<DtlsSrtpSession>();
  InterfacePtr<IDTLSSession> ref(static_cast<IDTLSSession*>(session));
  SSL_CTX* ctx = SSL_CTX_new(DTLS_server_method());
  if (!ctx) return nullptr;
  session->ctx_ = ctx;
  if (!InstallCredentials(ctx, certificateAndKey)) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return nullptr;
  session->ssl_ = ssl;
  // SSL_set_tlsext_use_srtp answers 0 on success.
  if (SSL_set_tlsext_use_srtp(ssl, kSrtpProfiles) != 0) return nullptr;
  SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
  // Memory buffers have no path MTU to query; the size is ours to give.
  SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(ssl, DtlsSrtpSession::kMtu);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!in || !out) {
    BIO_free(in);
    BIO_free(out);
    return nullptr;
  }
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  return ref;
}

int32_t DtlsSrtpSession::Receive(const std::string& datagram) {
  int written = BIO_write(SSL_get_rbio(ssl_), datagram.data(), static_cast<int>(datagram.size()));
  if (written <= 0) return written;
  if (SSL_is_init_finished(ssl_)) return 1;
  int result = SSL_do_handshake(ssl_);
  ERR_clear_error();
  return result;
}

std::string DtlsSrtpSession::TakeOutgoing() {
  BIO* out = SSL_get_wbio(ssl_);
  size_t pending = BIO_ctrl_pending(out);
  std::string bytes(pending, '\0');
  if (pending == 0) return bytes;
  int read = BIO_read(out, bytes.data(), static_cast<int>(pending));
  bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
  return bytes;
}

std::string DtlsSrtpSession::ExportSrtpKeys() {
  if (!SSL_is_init_finished(ssl_)) return {};
  const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
  char tagLength;
  if (profile && profile->id == SRTP_AES128_CM_SHA1_80) {
    tagLength = 80;
  } else if (profile && profile->id == SRTP_AES128_CM_SHA1_32) {
    tagLength = 32;
  } else {
    return {};
  }
  std::string keys(kKeyingMaterialSize, '\0');
  if (SSL_export_keying_material(ssl_, reinterpret_cast<unsigned char*>(keys.data()), keys.size(),
                                 kExporterLabel, sizeof kExporterLabel - 1, nullptr, 0, 0) <= 0) {
    OPENSSL_cleanse(keys.data(), keys.size());
    ERR_clear_error();
    return {};
  }
  keys.push_back(tagLength);
  return keys;
}

int64_t DtlsSrtpSession::RetransmitDelayNanoseconds() {
  timeval left{};
  if (!DTLSv1_get_timeout(ssl_, &left)) return -1;
  return static_cast<int64_t>(left.tv_sec) * 1000000000 + static_cast<int64_t>(left.tv_usec) * 1000;
}

void DtlsSrtpSession::HandleTimeout() {
  DTLSv1_handle_timeout(ssl_);
  ERR_clear_error();
}

}  // namespace bh
