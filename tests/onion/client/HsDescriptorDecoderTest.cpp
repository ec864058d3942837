#include "onion/client/HsDescriptorDecoder.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/object/PropertyMap.h"
#include "crypto/curve25519/Ed25519.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/onion/support/HsDescriptorSamples.h"

namespace bh {
namespace {

HsDescriptorResult DecodeSample(const test::SampleDescriptor& sample, const std::string& text) {
  return DecodeHsDescriptor(sample.identityKey, sample.blindedKey, text);
}

TEST(HsDescriptorDecoderTest, GoodDescriptorGivesEveryIntroPoint) {
  test::SampleDescriptor sample;
  sample.points = {sample.Point(1), sample.Point(2)};
  sample.revision = 5'000'000'000ull;  // all 64 bits enter the keys
  const HsDescriptorResult result = DecodeSample(sample, "\n  \r\n" + sample.Text());
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.records.size(), 2u);
  for (const PropertyMap& record : result.records) {
    const uint8_t n = uint8_t(record.FindById(dirkey::kIdHash)->GetString()[0]);
    const test::SampleIntroPoint point = sample.Point(n);
    EXPECT_EQ(record.FindById(BH_ID("link_spec"))->GetString(), point.linkSpec);
    EXPECT_EQ(record.FindById(dirkey::kLocation4)->GetString(), std::string("\x7f\x00\x00\x01\x1f", 5) + char(n));
    EXPECT_EQ(record.FindById(dirkey::kPubKey)->GetString(), point.onionKey);
    EXPECT_EQ(record.FindById(BH_ID("intro_pubkey"))->GetString(), point.encKey);
    EXPECT_EQ(record.FindById(BH_ID("authkey"))->GetString(), point.authKey);
    EXPECT_EQ(record.FindById(BH_ID("enc_cert_ok")), nullptr);
    EXPECT_EQ(record.size(), 6u);
  }
}

TEST(HsDescriptorDecoderTest, DocumentFaults) {
  using SampleEdit = std::function<void(test::SampleDescriptor&)>;
  using TextEdit = std::function<void(std::string&)>;
  auto replace = [](const char* from, const char* to) -> TextEdit {
    return [=](std::string& t) { t.replace(t.find(from), std::string(from).size(), to); };
  };
  const struct {
    const char* name;
    SampleEdit sampleEdit;
    TextEdit textEdit;
  } cases[] = {
      {"version 2", [](test::SampleDescriptor& s) { s.firstLine = "hs-descriptor 2"; }, nullptr},
      {"version word", [](test::SampleDescriptor& s) { s.firstLine = "hs-descriptor 3a"; }, nullptr},
      {"padded signature", [](test::SampleDescriptor& s) { s.signatureSuffix = "=="; }, nullptr},
      {"changed counter", nullptr, replace("revision-counter 42", "revision-counter 43")},
      {"signed text changed", nullptr, replace("descriptor-lifetime 180", "descriptor-lifetime 181")},
      {"link specifiers of 9 bytes",
       [](test::SampleDescriptor& s) { s.points[0].linkSpec = std::string("\x01\x02\x06", 3) + "abcdef"; }, nullptr},
      {"IPv4 of length 7",
       [](test::SampleDescriptor& s) { s.points[0].linkSpec = std::string("\x01\x00\x07", 3) + "abcdefg"; }, nullptr},
      {"enc cert of the other sign", [](test::SampleDescriptor& s) { s.points[0].encCertSign = 1; }, nullptr},
      {"no superencrypted block", nullptr, replace("superencrypted", "superXncrypted")},
      {"no signing key cert", nullptr, replace("descriptor-signing-key-cert", "descriptor-signing-key-crt")},
      {"outer layer MAC", [](test::SampleDescriptor& s) { s.outerMacFlip = 1; }, nullptr},
      {"inner layer MAC", [](test::SampleDescriptor& s) { s.innerMacFlip = 0x40; }, nullptr},
  };
  for (const auto& c : cases) {
    test::SampleDescriptor sample;
    sample.points = {sample.Point(1)};
    if (c.sampleEdit) c.sampleEdit(sample);
    std::string text = sample.Text();
    if (c.textEdit) c.textEdit(text);
    const HsDescriptorResult result = DecodeSample(sample, text);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_TRUE(result.records.empty()) << c.name;
  }
  // A descriptor fetched for another period's blinded key.
  test::SampleDescriptor sample;
  sample.points = {sample.Point(1)};
  std::string otherBlinded = sample.blindedKey;
  otherBlinded[3] ^= 1;
  EXPECT_FALSE(DecodeHsDescriptor(sample.identityKey, otherBlinded, sample.Text()).ok);
  EXPECT_TRUE(DecodeSample(sample, sample.Text()).ok);
}

TEST(HsDescriptorDecoderTest, IntroPointsThatAreDroppedOrSkipped) {
  test::SampleDescriptor sample;
  sample.points = {sample.Point(1), sample.Point(2), sample.Point(3)};
  sample.points[0].encCert = false;
  // An unknown link specifier type is skipped.
  sample.points[1].linkSpec = std::string("\x02\x09\x03", 3) + "xyz" + std::string("\x02\x14", 2) + std::string(20, '\x02');
  HsDescriptorResult result = DecodeSample(sample, sample.Text());
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.records.size(), 2u);
  for (const PropertyMap& record : result.records) EXPECT_NE(record.FindById(dirkey::kIdHash)->GetString()[0], '\x01');

  sample.points.clear();
  result = DecodeSample(sample, sample.Text());
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.records.empty());
}

TEST(HsDescriptorDecoderTest, CertificateChecks) {
  const std::string secret = EnsurePrivateKey32(std::string(32, '\x70'));
  const std::string key = Ed25519PublicKey(secret);
  const std::string certified(32, '\x09');
  const std::string good = MakeHsCert(9, certified, secret, key, 1000);
  ASSERT_EQ(good.size(), 140u);
  const HsCertKeys keys = HsCert(good, 9);
  EXPECT_EQ(keys.certifiedKey, certified);
  EXPECT_EQ(keys.signingKey, key);
  EXPECT_FALSE(HsCert(good, 8).Valid());

  // Re-signed variants of the body.
  auto signedBody = [&](std::string body) { return body + Ed25519Sign(secret, key, body); };
  const std::string head = good.substr(0, 39);
  const std::string ext = good.substr(39, 37);  // count, header, key
  EXPECT_TRUE(HsCert(signedBody(head + ext), 9).Valid());
  EXPECT_FALSE(HsCert(signedBody(head + std::string(1, '\0') + std::string(64, 'p')), 9).Valid());
  EXPECT_FALSE(HsCert(signedBody(head + std::string("\x01\x00\x1f\x04\x00", 5) + key.substr(0, 31)), 9).Valid());
  EXPECT_FALSE(HsCert(good.substr(0, good.size() - 1), 9).Valid());
  EXPECT_FALSE(HsCert(good + "x", 9).Valid());
  // An unknown extension is skipped unless it affects validation.
  const std::string extra = std::string("\x02", 1) + ext.substr(1) + std::string("\x00\x02\x07\x00zz", 6);
  EXPECT_TRUE(HsCert(signedBody(head + extra), 9).Valid());
  std::string critical = extra;
  critical[critical.size() - 3] = 1;
  EXPECT_FALSE(HsCert(signedBody(head + critical), 9).Valid());
  std::string tampered = good;
  tampered[10] ^= 1;
  EXPECT_FALSE(HsCert(tampered, 9).Valid());
}

TEST(HsDescriptorDecoderTest, LayerSizesAndLinkSpecifierBlocks) {
  const std::string blob = EncryptHsLayer(std::string(72, 'p'), "b", "s", 1, "c", std::string(16, 'z'));
  ASSERT_EQ(blob.size(), 120u);
  EXPECT_EQ(DecryptHsLayer(blob, "b", "s", 1, "c"), std::string(72, 'p'));
  EXPECT_FALSE(DecryptHsLayer(blob, "b", "s", 2, "c"));
  EXPECT_FALSE(DecryptHsLayer(blob.substr(0, 47), "b", "s", 1, "c"));

  PropertyMap record;
  record.SetById(dirkey::kLocation4, Value(std::string("\x7f\x00\x00\x01\x00\x50", 6)));
  record.SetById(dirkey::kIdHash, Value(std::string(20, 'i')));
  EXPECT_EQ(LinkSpecifiersOf(record), std::string("\x02\x00\x06\x7f\x00\x00\x01\x00\x50\x02\x14", 11) + std::string(20, 'i'));
  record.SetById(BH_ID("link_spec"), Value(std::string("given")));
  EXPECT_EQ(LinkSpecifiersOf(record), "given");
}

}  // namespace
}  // namespace bh
