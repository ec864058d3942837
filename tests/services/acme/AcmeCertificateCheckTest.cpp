// The checks of a downloaded certificate, on certificates that openssl
// makes for keys of the test.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/Certificate.h"
#include "services/acme/AcmeRules.h"
#include "tests/core/ChildProcess.h"

namespace bh {
namespace {

class AcmeCertificateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = test::MakeTempFolder("acme-cert");
    key_ = RsaGenerateKey();
    otherKey_ = RsaGenerateKey();
    std::ofstream(folder_ + "/key.pem") << RsaPrivateKeyPem(key_);
    std::ofstream(folder_ + "/other.pem") << RsaPrivateKeyPem(otherKey_);
    ASSERT_EQ(
        system(
            ("cd '" + folder_ + "' && timeout 60 openssl ecparam -name prime256v1 -genkey -noout -out ec.pem").c_str()),
        0);
  }
  static void TearDownTestSuite() { (void)system(("rm -rf '" + folder_ + "'").c_str()); }

  static std::string Certificate(const std::string& keyFile, const std::string& subject) {
    const std::string out = folder_ + "/cert-" + std::to_string(++count_) + ".pem";
    const std::string command = "timeout 60 openssl req -x509 -new -key '" + folder_ + "/" + keyFile + "' -subj '" +
                                subject + "' -days 30 -out '" + out + "' >/dev/null 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return test::ReadFile(out);
  }

  static inline std::string folder_;
  static inline RsaKeyParts key_;
  static inline RsaKeyParts otherKey_;
  static inline int count_ = 0;
};

TEST_F(AcmeCertificateCheckTest, NameClockAndKeyDecide) {
  const std::string good = Certificate("key.pem", "/CN=Site.Test");
  const CertificateInfo info = ParseCertificate(good);
  ASSERT_GT(info.notAfter, info.notBefore);
  const uint64_t after = static_cast<uint64_t>(info.notAfter);
  const uint64_t before = static_cast<uint64_t>(info.notBefore);
  struct Case {
    std::string pem;
    RsaKeyParts keys;
    uint64_t now;
    const char* error;
  } cases[] = {
      {good, key_, before, ""},
      // At least two hours left; at most an hour ahead of its start.
      {good, key_, after - 7200, ""},
      {good, key_, after - 7199, "downloaded cert has already expired"},
      {good, key_, before - 3600, ""},
      {good, key_, before - 3601, "downloaded cert is not yet valid"},
      {good, RsaKeyParts(key_.begin(), key_.begin() + 7), before, "invalid cert keys"},
      {Certificate("key.pem", "/C=XX/CN=site.test"), key_, before, "downloaded cert has name mismatch"},
      {"not a certificate", key_, before, "downloaded cert has name mismatch"},
      {Certificate("ec.pem", "/CN=site.test"), key_, before, "downloaded cert keys not valid"},
      {Certificate("other.pem", "/CN=site.test"), key_, before, "downloaded cert keys mismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckIssuedCertificate(c.pem, c.keys, "site.test", c.now), c.error) << c.now;
  }
}

}  // namespace
}  // namespace bh
