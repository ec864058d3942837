#include "onion/client/HsNtor.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/AesCtr.h"
#include "crypto/Digest.h"
#include "crypto/curve25519/X25519.h"

namespace bh {
namespace {

// The hs-ntor test vectors published with the onion-service protocol.
struct HsNtorVectors {
  std::string authKey = HexDecode("34E171E4358E501BFF21ED907E96AC6BFEF697C779D040BBAF49ACC30FC5D21F");
  std::string bigB = HexDecode("8E5127A40E83AABF6493E41F142B6EE3604B85A3961CD7E38D247239AFF71979");
  std::string b = HexDecode("A0ED5DBF94EEB2EDB3B514E4CF6ABFF6022051CC5F103391F1970A3FCD15296A");
  std::string subcredential = HexDecode("0085D26A9DEBA252263BF0231AEAC59B17CA11BAD8A218238AD6487CBAD68B57");
  std::string header = HexDecode(
      "000000000000000000000000000000000000000002002034E171E4358E501BFF21ED907E96AC6BFEF697C779D040BBAF49ACC30FC5D21F"
      "00");
  std::string plaintext = HexDecode(
      "6BD364C12638DD5C3BE23D76ACA05B04E6CE932C0101000100200DE6130E4FCAC4EDDA24E21220CC3EADAE403EF6B7D11C8273AC71908D"
      "E565450300067F00000113890214F823C4F8CC085C792E0AEE0283FE00AD7520B37D0320728D5DF39B7B7077A0118A900FF4456C382F00"
      "41300ACF9C58E51C392795EF87000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000");
  std::string x = HexDecode("60B4D6BF5234DCF87A4E9D7487BDF3F4A69B6729835E825CA29089CFDDA1E341");
  std::string bigX = HexDecode("BF04348B46D09AED726F1D66C618FDEA1DE58E8CB8B89738D7356A0C59111D5D");
  std::string encKey = HexDecode("9B8917BA3D05F3130DACCE5300C3DC27F6D012912F1C733036F822D0ED238706");
  std::string macKey = HexDecode("FC4058DA59D4DF61E7B40985D122F502FD59336BC21C30CAF5E7F0D4A2C38FD5");
  std::string body = HexDecode(
      "000000000000000000000000000000000000000002002034E171E4358E501BFF21ED907E96AC6BFEF697C779D040BBAF49ACC30FC5D21F"
      "00BF04348B46D09AED726F1D66C618FDEA1DE58E8CB8B89738D7356A0C59111D5DADBECCCB38E378304DCC179D3D9E437B452AF5702CE"
      "D2CCFEC085BC02C4C175FA446525C1B9D5530563C362FDFFB802DAB8CD9EBC7A5EE17DA62E37DEEB0EB187FBB48C63298B0E83F391B75"
      "66F42ADC97C46BA7588278273A44CE96BC68FFDAE31EF5F0913B9A9C7E0F173DBC0BDDCD4ACB4C4600980A7DDD9EAEC6E7F3FA3FC37CD"
      "95E5B8BFB3E35717012B78B4930569F895CB349A07538E42309C993223AEA77EF8AEA64F25DDEE97DA623F1AEC0A47F150002150455845"
      "C385E5606E41A9A199E7111D54EF2D1A51B7554D8B3692D85AC587FB9E69DF990EFB776D8");
  std::string y = HexDecode("68CB5188CA0CD7924250404FAB54EE1392D3D2B9C049A2E446513875952F8F55");
  std::string bigY = HexDecode("8FBE0DB4D4A9C7FF46701E3E0EE7FD05CD28BE4F302460ADDEEC9E93354EE700");
  std::string authInputMac = HexDecode("4A92E8437B8424D5E5EC279245D5C72B25A0327ACF6DAF902079FCB643D8B208");
  std::string ntorKeySeed = HexDecode("4D0C72FE8AFF35559D95ECC18EB5A36883402B28CDFD48C8A530A5A3D7D578DB");
};

TEST(HsNtorTest, PublishedVectorsBothRoles) {
  const HsNtorVectors v;
  const HsClientIntro client = ClientIntroKeys(v.authKey, v.bigB, v.subcredential, v.x);
  EXPECT_EQ(client.bigX, v.bigX);
  EXPECT_EQ(client.keys.encKey, v.encKey);
  EXPECT_EQ(client.keys.macKey, v.macKey);
  std::string body = v.header + client.bigX + Aes256CtrEncrypt(v.plaintext, client.keys.encKey, std::string(16, '\0'));
  body += HsMac(client.keys.macKey, body);
  EXPECT_EQ(HexEncode(body), HexEncode(v.body));

  const HsIntroKeys service = ServiceIntroKeys(v.bigX, v.authKey, v.b, v.bigB, v.subcredential);
  EXPECT_EQ(service.encKey, v.encKey);
  EXPECT_EQ(service.macKey, v.macKey);
  const HsServiceReply reply = ServiceHandshakeReply(v.bigX, v.authKey, v.b, v.bigB, v.y);
  EXPECT_EQ(reply.bigY, v.bigY);
  EXPECT_EQ(reply.authInputMac, v.authInputMac);
  EXPECT_EQ(reply.ntorKeySeed, v.ntorKeySeed);
  EXPECT_EQ(reply.HandshakeInfo().size(), 64u);

  const HsClientHandshake state{client.bigX, client.x, v.authKey, v.bigB};
  EXPECT_EQ(ClientHandshakeCheck(state, v.bigY, v.authInputMac), v.ntorKeySeed);
  // A wrong byte, a short or a long AUTH, or no handshake at all fail.
  std::string flipped = v.authInputMac;
  flipped[5] ^= 1;
  for (const std::string& auth : {flipped, v.authInputMac.substr(0, 31), v.authInputMac + "x"})
    EXPECT_FALSE(ClientHandshakeCheck(state, v.bigY, auth));
  EXPECT_FALSE(ClientHandshakeCheck(HsClientHandshake{}, v.bigY, v.authInputMac));
}

TEST(HsNtorTest, MacCredentialsAndHopKeys) {
  EXPECT_EQ(HsMac("", "msg"), Sha3_256(std::string(8, '\0') + "msg"));
  EXPECT_EQ(HsMac("k", "m"), Sha3_256(std::string(7, '\0') + "\x01" + "km"));
  const std::string identity(32, '\x11'), blinded(32, '\x22');
  EXPECT_EQ(Credential(identity), Sha3_256("credential" + identity));
  EXPECT_EQ(SubcredentialOf(identity, blinded), Sha3_256("subcredential" + Credential(identity) + blinded));

  // Fresh keys on both sides: the client's forward key is the service's
  // backward key and the reverse once both install their hop.
  const std::string b(32, '\x07');
  const std::string bigB = X25519PublicKey(b);
  const HsClientIntro client = ClientIntroKeys("auth-key-of-32-bytes............", bigB, "sub");
  const HsServiceReply reply = ServiceHandshakeReply(client.bigX, "auth-key-of-32-bytes............", b, bigB);
  const auto seed = ClientHandshakeCheck({client.bigX, client.x, "auth-key-of-32-bytes............", bigB},
                                         reply.bigY, reply.authInputMac);
  ASSERT_TRUE(seed);
  EXPECT_EQ(*seed, reply.ntorKeySeed);
  const HsHopKeys keys = ExpandHopKeys(*seed);
  const std::string k = Shake256(*seed + "tor-hs-ntor-curve25519-sha3-256-1:hs_key_expand", 128);
  EXPECT_EQ(keys.df + keys.db + keys.kf + keys.kb, k);
}

}  // namespace
}  // namespace bh
