#include "onion/circuit/NtorHandshake.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/curve25519/X25519.h"

namespace bh {
namespace {

std::string Sequence(uint8_t first, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(first + i));
  return out;
}

// Computed independently (Python's X25519 and HMAC) from the handshake's
// published definition: ID = 01..14, b = 40..5f, x = 80..9f, y = a0..bf.
struct KnownAnswer {
  std::string id = Sequence(0x01, 20);
  std::string b = Sequence(0x40, 32);
  std::string x = Sequence(0x80, 32);
  std::string y = Sequence(0xa0, 32);
  std::string bigB = HexDecode("79a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a");
  std::string bigX = HexDecode("493e82fc74464a59268817623d2053c5eb8e2cc4a988b4fee179ec6b010d531d");
  std::string bigY = HexDecode("605a725d2a4adfeeb1a29e17edd621c1b7593ee8cdbc44ac6c4ab6e2f805d23c");
  std::string auth = HexDecode("9d6b041120c68b8c645528c03d5a1bc87e895237242802b1f2a0a3a78e22eb5e");
  std::string k = HexDecode(
      "cebf9baf8cf0ad0ff49f10b19c1c50a01d56824bb47b0b10488c0035a8810e62235be00f42ae966cd95bf3b767ba1894"
      "ed43eb3e4ea474755311aa1929a0ed02c9e9a88e11970c0cdff8d0c67367bc0b71933d950edaf7ae19fb9be38f710b69");
};

TEST(NtorHandshakeTest, KnownAnswer) {
  const KnownAnswer v;
  NtorHandshake ntor;
  const std::string skin = ntor.StartWithSecret(v.id, v.bigB, v.x);
  EXPECT_EQ(HexEncodeLower(skin.substr(0, 4)), "00020054");
  EXPECT_EQ(skin, skin.substr(0, 4) + v.id + v.bigB + v.bigX);
  const auto keys = ntor.Complete(v.bigY, v.auth);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->df, v.k.substr(0, 20));
  EXPECT_EQ(keys->db, v.k.substr(20, 20));
  EXPECT_EQ(keys->kf, v.k.substr(40, 16));
  EXPECT_EQ(keys->kb, v.k.substr(56, 16));
  EXPECT_EQ(keys->kh, v.k.substr(72, 20));
  EXPECT_FALSE(ntor.Pending());

  // The relay's half agrees with the client's.
  std::string expanded;
  EXPECT_EQ(NtorServerReply(v.id, v.b, v.bigB, v.bigX, v.y, &expanded), v.bigY + v.auth);
  EXPECT_EQ(expanded, v.k);
}

TEST(NtorHandshakeTest, BadRepliesLeaveTheHandshakePending) {
  const KnownAnswer v;
  std::string changed = v.auth;
  changed[17] ^= 1;
  std::string lowOrderY(32, '\0');  // a point of small order gives an all-zero secret
  struct Case {
    const char* name;
    std::string y;
    std::string auth;
  } cases[] = {
      {"31-byte AUTH", v.bigY, v.auth.substr(0, 31)},
      {"one AUTH byte changed", v.bigY, changed},
      {"other Y", v.bigB, v.auth},
      {"small-order Y", lowOrderY, v.auth},
  };
  NtorHandshake ntor;
  ntor.StartWithSecret(v.id, v.bigB, v.x);
  for (const Case& c : cases) {
    EXPECT_FALSE(ntor.Complete(c.y, c.auth).has_value()) << c.name;
    EXPECT_TRUE(ntor.Pending()) << c.name;
  }
  // The good answer still completes afterwards; then nothing is pending.
  EXPECT_TRUE(ntor.Complete(v.bigY, v.auth).has_value());
  EXPECT_FALSE(ntor.Complete(v.bigY, v.auth).has_value());
}

TEST(NtorHandshakeTest, FreshHandshakesAgreeWithTheRelaySide) {
  const std::string b = GenerateX25519PrivateKey();
  const std::string bigB = X25519PublicKey(b);
  const std::string id(20, '\x42');
  for (int round = 0; round < 3; ++round) {
    NtorHandshake ntor;
    const std::string skin = ntor.Start(id, bigB);
    ASSERT_EQ(skin.size(), 88u);
    std::string expanded;
    const std::string reply = NtorServerReply(id, b, bigB, skin.substr(56), GenerateX25519PrivateKey(), &expanded);
    ASSERT_EQ(reply.size(), 64u);
    const auto keys = ntor.Complete(reply.substr(0, 32), reply.substr(32));
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->kf, expanded.substr(40, 16));
  }
}

}  // namespace
}  // namespace bh
