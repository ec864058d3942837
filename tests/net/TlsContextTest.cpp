#include "net/tls/TlsContext.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/text/BaseEncoding.h"

namespace bh {
namespace {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

X509Ptr ParseDer(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string Pem(const std::string& der) {
  std::string b64 = Base64Encode(der);
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

std::string KeyPem(const std::string& der) {
  std::string b64 = Base64Encode(der);
  std::string out = "-----BEGIN RSA PRIVATE KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END RSA PRIVATE KEY-----\n";
}

// Key generation is slow under the sanitizers: make the certificates once.
class TlsContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Brindle Test", "first.test", 0xFFFFFFFFu));
    second_ = new CertificateAndKey(MakeSelfSignedCertificate("YY", "Other", "second.test", 2));
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
  }
  static CertificateAndKey* first_;
  static CertificateAndKey* second_;
};
CertificateAndKey* TlsContextTest::first_ = nullptr;
CertificateAndKey* TlsContextTest::second_ = nullptr;

TEST_F(TlsContextTest, SelfSignedCertificateCarriesTheFixedFields) {
  ASSERT_EQ(first_->certificates.size(), 1u);
  ASSERT_FALSE(first_->privateKey.empty());
  X509Ptr cert = ParseDer(first_->certificates[0]);
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_get_version(cert.get()), 0);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 0x7FFFFFFF);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
  EXPECT_EQ(int64_t{days} * 86400 + seconds, kSelfSignedValiditySeconds);
  char line[256];
  X509_NAME_oneline(X509_get_subject_name(cert.get()), line, sizeof line);
  EXPECT_STREQ(line, "/C=XX/O=Brindle Test/CN=first.test");
  X509_NAME_oneline(X509_get_issuer_name(cert.get()), line, sizeof line);
  EXPECT_STREQ(line, "/C=XX/O=Brindle Test/CN=first.test");
}

TEST_F(TlsContextTest, DerAndPemMakersInstallAMatchingKey) {
  TlsContextResult der = MakeTlsContextFromDer(*first_);
  ASSERT_TRUE(der);
  EXPECT_TRUE(der.context->HasCertificateAndKey());
  EXPECT_EQ(der.context->CertificatesDer(), first_->certificates);

  TlsContextResult pem = MakeTlsContextFromPem({Pem(first_->certificates[0])}, KeyPem(first_->privateKey));
  ASSERT_TRUE(pem);
  EXPECT_TRUE(pem.context->HasCertificateAndKey());
  EXPECT_EQ(pem.context->CertificatesPem(),
            std::vector<std::string>{"\n-----BEGIN CERTIFICATE-----\n" + Base64Encode(first_->certificates[0]) +
                                     "\n-----END CERTIFICATE-----\n"});
}

TEST_F(TlsContextTest, ChainKeepsItsOrder) {
  const std::string& a = first_->certificates[0];
  const std::string& b = second_->certificates[0];
  TlsContextResult made = MakeTlsContextFromPem({Pem(a), Pem(b), Pem(a)}, KeyPem(first_->privateKey));
  ASSERT_TRUE(made);
  EXPECT_EQ(made.context->CertificatesDer(), (std::vector<std::string>{a, b, a}));
}

TEST_F(TlsContextTest, EmptyInputGivesAContextWithoutCredentials) {
  TlsContextResult none = MakeTlsContextFromPem({}, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.context->HasCertificateAndKey());
  TlsContextResult noKey = MakeTlsContextFromDer(CertificateAndKey{{first_->certificates[0]}, ""});
  ASSERT_TRUE(noKey);
  EXPECT_FALSE(noKey.context->HasCertificateAndKey());
}

TEST_F(TlsContextTest, UnusableInputIsRefused) {
  const std::string certPem = Pem(first_->certificates[0]);
  const std::string keyPem = KeyPem(first_->privateKey);
  struct Case {
    const char* name;
    std::vector<std::string> certificates;
    std::string key;
    TlsContextError error;
  };
  const Case cases[] = {
      {"garbage certificate", {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}, keyPem,
       TlsContextError::kBadCertificate},
      {"second certificate garbage", {certPem, "not a certificate"}, keyPem, TlsContextError::kBadCertificate},
      {"garbage key", {certPem}, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
       TlsContextError::kBadPrivateKey},
      {"key of another certificate", {certPem}, KeyPem(second_->privateKey), TlsContextError::kKeyMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsContextResult made = MakeTlsContextFromPem(c.certificates, c.key);
    EXPECT_FALSE(made);
    EXPECT_EQ(made.error, c.error);
  }
  TlsContextResult der = MakeTlsContextFromDer(CertificateAndKey{{first_->certificates[0]}, second_->privateKey});
  EXPECT_EQ(der.error, TlsContextError::kKeyMismatch);
  der = MakeTlsContextFromDer(CertificateAndKey{{first_->certificates[0] + "x"}, first_->privateKey});
  EXPECT_EQ(der.error, TlsContextError::kBadCertificate);
}

}  // namespace
}  // namespace bh
