#include "crypto/Certificate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "tests/crypto/RfcKey.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

fs::path DataFolder() {
  if (const char* source = std::getenv("BH_SOURCE_DIR")) return fs::path(source) / "tests/crypto/data";
  return fs::path(__FILE__).parent_path() / "data";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Fixture(const char* name) {
  const std::string text = ReadFile(DataFolder() / name);
  EXPECT_FALSE(text.empty()) << "missing fixture " << name;
  return text;
}

// Runs a command and returns what it printed on both streams, and its status.
std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  status = pclose(pipe);
  return output;
}

TEST(CertificateRequestTest, PassesOpensslReqVerify) {
  int status = 0;
  RunCommand("openssl version", status);
  if (status != 0) GTEST_SKIP() << "the openssl command is not installed";

  const RsaKeyParts key = test::Rfc7515Key();
  const std::string der = MakeCertificateRequest("host.example", key);
  ASSERT_FALSE(der.empty());

  const char* root = std::getenv("BH_TEST_ROOT");
  std::string pattern = (fs::path(root ? root : "/tmp") / "csr.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path file = folder / "request.der";
  std::ofstream(file, std::ios::binary).write(der.data(), static_cast<std::streamsize>(der.size()));

  const std::string output =
      RunCommand("openssl req -inform DER -in '" + file.string() + "' -noout -verify -subject -modulus -text",
          status);
  fs::remove_all(folder);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
  EXPECT_NE(output.find("subject=CN = host.example"), std::string::npos) << output;
  EXPECT_NE(output.find("Version: 1 (0x0)"), std::string::npos) << output;
  EXPECT_NE(output.find("sha256WithRSAEncryption"), std::string::npos) << output;
  EXPECT_NE(output.find("Modulus=" + HexEncode(key[0]) + "\n"), std::string::npos) << output;
}

TEST(CertificateRequestTest, NamesTheHostInTheAltNameOnRequest) {
  int status = 0;
  RunCommand("openssl version", status);
  if (status != 0) GTEST_SKIP() << "the openssl command is not installed";
  const RsaKeyParts key = test::Rfc7515Key();
  const char* root = std::getenv("BH_TEST_ROOT");
  std::string pattern = (fs::path(root ? root : "/tmp") / "csr.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  std::string outputs[2];
  const RequestAltName kinds[] = {RequestAltName::kDnsName, RequestAltName::kNone};
  for (int i = 0; i < 2; ++i) {
    const std::string der = MakeCertificateRequest("host.example", key, kinds[i]);
    ASSERT_FALSE(der.empty());
    const fs::path file = folder / ("request" + std::to_string(i) + ".der");
    std::ofstream(file, std::ios::binary).write(der.data(), static_cast<std::streamsize>(der.size()));
    outputs[i] = RunCommand("openssl req -inform DER -in '" + file.string() + "' -noout -verify -text", status);
    EXPECT_EQ(status, 0) << outputs[i];
  }
  fs::remove_all(folder);
  EXPECT_NE(outputs[0].find("verify OK"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[0].find("DNS:host.example"), std::string::npos) << outputs[0];
  EXPECT_EQ(outputs[1].find("Subject Alternative Name"), std::string::npos) << outputs[1];
}

TEST(CertificateRequestTest, RefusedInputs) {
  RsaKeyParts key = test::Rfc7515Key();
  EXPECT_EQ(MakeCertificateRequest("", key), "");
  EXPECT_EQ(MakeCertificateRequest(std::string("a\0b.example", 11), key), "");
  key.pop_back();
  EXPECT_EQ(MakeCertificateRequest("host.example", key), "");
}

TEST(ParseCertificateTest, RsaCertificateWithAltNames) {
  const CertificateInfo info = ParseCertificate(Fixture("rsa-leaf.pem"));
  EXPECT_EQ(info.subject, "example.org");
  EXPECT_EQ(info.issuer, "XX/O=Some CA/CN=R3");
  EXPECT_EQ(info.notBefore, 1709208000);  // 2024-02-29 12:00:00, UTCTime
  EXPECT_EQ(info.notAfter, 2524607999);   // 2049-12-31 23:59:59, UTCTime
  EXPECT_EQ(info.otherNames,
            (std::vector<std::string>{"example.org", "www.example.org", "*.cdn.example.org"}));
  ASSERT_EQ(info.publicKey.size(), 2u);
  std::string modulus = Fixture("rsa-leaf.modulus.txt");
  while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) modulus.pop_back();
  EXPECT_EQ(HexEncode(info.publicKey[0]), modulus);
  EXPECT_EQ(info.publicKey[1], std::string("\x01\x00\x01", 3));
}

TEST(ParseCertificateTest, EcKeyAndGeneralizedTime) {
  const CertificateInfo info = ParseCertificate(Fixture("ec-leaf.pem"));
  EXPECT_EQ(info.subject, "XX/CN=ec.example");
  EXPECT_EQ(info.issuer, "XX/O=Some CA/CN=R3");
  EXPECT_EQ(info.notBefore, 1704067200);  // 2024-01-01, UTCTime
  EXPECT_EQ(info.notAfter, 2556144000);   // 2051-01-01, GeneralizedTime
  EXPECT_TRUE(info.publicKey.empty());
  EXPECT_TRUE(info.otherNames.empty());
}

TEST(ParseCertificateTest, NamesOnlyInTheAltNames) {
  const CertificateInfo info = ParseCertificate(Fixture("san-only.pem"));
  EXPECT_EQ(info.subject, "");
  EXPECT_EQ(info.otherNames, (std::vector<std::string>{"only.example", "*.wild.example"}));
  EXPECT_EQ(info.notBefore, 1748736000);
  EXPECT_EQ(info.notAfter, 1780272000);
  EXPECT_EQ(info.publicKey.size(), 2u);
  EXPECT_TRUE(CertificateMatchesHost(info, "only.example"));
  EXPECT_TRUE(CertificateMatchesHost(info, "Any.Wild.Example"));
  EXPECT_FALSE(CertificateMatchesHost(info, "wild.example"));
  EXPECT_FALSE(CertificateMatchesHost(info, ""));
}

TEST(ParseCertificateTest, FirstOfAChainAndUnreadableTexts) {
  const std::string chain = Fixture("rsa-leaf.pem") + Fixture("ec-leaf.pem");
  EXPECT_EQ(ParseCertificate(chain).subject, "example.org");

  const std::string pem = Fixture("rsa-leaf.pem");
  std::string damaged = pem;
  damaged[damaged.size() / 2] = '*';
  // A block that claims to be encrypted must not make OpenSSL wait for a
  // pass phrase on the terminal.
  std::string encrypted = pem;
  encrypted.insert(encrypted.find('\n') + 1,
                   "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n");
  for (const std::string& text :
       {std::string(), std::string("no certificate here"), damaged, encrypted,
        pem.substr(0, pem.size() / 2)}) {
    const CertificateInfo info = ParseCertificate(text);
    EXPECT_EQ(info.subject, "");
    EXPECT_EQ(info.issuer, "");
    EXPECT_EQ(info.notBefore, 0);
    EXPECT_EQ(info.notAfter, 0);
    EXPECT_TRUE(info.publicKey.empty());
    EXPECT_TRUE(info.otherNames.empty());
  }
}

TEST(ParseCertificateTest, HostNameCheck) {
  const CertificateInfo info = ParseCertificate(Fixture("rsa-leaf.pem"));
  struct Case {
    const char* host;
    bool matches;
  } cases[] = {
      {"example.org", true},       {"EXAMPLE.org", true},      {"www.example.org", true},
      {"img.cdn.example.org", true}, {"cdn.example.org", false}, {"a.b.cdn.example.org", false},
      {"other.org", false},        {"example.org.", false},    {"xexample.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CertificateMatchesHost(info, c.host), c.matches) << c.host;

  // The subject alone still names the host (self-signed certificates carry
  // only a common name); a subject with more entries does not.
  CertificateInfo subjectOnly;
  subjectOnly.subject = "site.example";
  EXPECT_TRUE(CertificateMatchesHost(subjectOnly, "Site.Example"));
  subjectOnly.subject = "XX/CN=site.example";
  EXPECT_FALSE(CertificateMatchesHost(subjectOnly, "site.example"));
  // A wildcard never stands for a whole top-level domain.
  CertificateInfo tld;
  tld.otherNames = {"*.org"};
  EXPECT_FALSE(CertificateMatchesHost(tld, "example.org"));
}

TEST(AsnTimeTest, Conversions) {
  struct Case {
    int type;
    const char* text;
    int64_t seconds;
  } cases[] = {
      {kAsnUtcTime, "491231235959Z", 2524607999},
      {kAsnUtcTime, "700101000000Z", 0},
      {kAsnUtcTime, "991231235959Z", 946684799},
      {kAsnUtcTime, "000101000000Z", 946684800},
      {kAsnUtcTime, "500101000000Z", 0},
      {kAsnUtcTime, "691231235959Z", 0},
      {kAsnGeneralizedTime, "19691231235959Z", 0},
      {kAsnGeneralizedTime, "20240229120000Z", 1709208000},
      {kAsnGeneralizedTime, "20240229120000.5+0200", 1709208000},  // the rest is not read
      {kAsnGeneralizedTime, "20510101000000", 2556144000},
      {kAsnGeneralizedTime, "2051010100000", 0},  // seconds cut short
      {kAsnGeneralizedTime, "20511301000000Z", 0},
      {kAsnGeneralizedTime, "20510100000000Z", 0},
      {kAsnGeneralizedTime, "20510132000000Z", 0},
      {kAsnGeneralizedTime, "20510101250000Z", 0},
      {kAsnGeneralizedTime, "20510101006300Z", 0},
      {kAsnGeneralizedTime, "2051010100006xZ", 0},
      {kAsnGeneralizedTime, "205101010000 0Z", 0},
      {kAsnUtcTime, "", 0},
      {22, "20240229120000Z", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AsnTimeToUnixTime(c.type, c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace bh
