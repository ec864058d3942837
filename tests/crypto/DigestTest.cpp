#include "crypto/Digest.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/usage/UsageTag.h"
#include "crypto/DigestContext.h"

namespace bh {
namespace {

// The FIPS 180-4 and FIPS 202 example messages.
const std::string kAbc = "abc";
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";

struct DigestCase {
  const char* name;
  std::string (*digest)(std::string_view);
  const std::string* message;
  const char* expected;
};

TEST(DigestTest, PublishedExamples) {
  const std::string empty;
  const DigestCase cases[] = {
      {"sha1 empty", &Sha1Digest, &empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1 abc", &Sha1Digest, &kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1 448", &Sha1Digest, &k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"sha256 empty", &Sha256, &empty,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256 abc", &Sha256, &kAbc,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 448", &Sha256, &k448,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"sha512 empty", &Sha512, &empty,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
      {"sha512 abc", &Sha512, &kAbc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {"sha512 896", &Sha512, &k896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909"},
      {"sha3-256 empty", &Sha3_256, &empty,
       "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
      {"sha3-256 abc", &Sha3_256, &kAbc,
       "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
      {"sha3-256 448", &Sha3_256, &k448,
       "41c0dba2a9d6240849100376a8235e2c82e1b9998a999e21db32dd97496d3376"},
  };
  for (const DigestCase& c : cases) {
    EXPECT_EQ(HexEncodeLower(c.digest(*c.message)), c.expected) << c.name;
  }
}

TEST(DigestTest, Shake256AnyLength) {
  const std::string empty64 =
      "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762fd75dc4ddd8c0f200cb05019d67b592f6"
      "fc821c49479ab48640292eacb3b7c4be";
  EXPECT_EQ(HexEncodeLower(Shake256("", 64)), empty64);
  EXPECT_EQ(HexEncodeLower(Shake256("", 32)), empty64.substr(0, 64));
  EXPECT_EQ(HexEncodeLower(Shake256("", 1)), "46");
  EXPECT_EQ(Shake256("", 0), "");
  EXPECT_EQ(Shake256("abc", 0), "");

  // A longer output extends a shorter one, across the 136-byte rate too.
  const std::string longOut = Shake256(kAbc, 300);
  ASSERT_EQ(longOut.size(), 300u);
  for (size_t n : {1u, 32u, 64u, 80u, 128u, 136u, 137u}) {
    EXPECT_EQ(Shake256(kAbc, n), longOut.substr(0, n)) << n;
  }
  EXPECT_EQ(HexEncodeLower(longOut.substr(0, 64)),
            "483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739d5a15bef186a5386c75744c0527e"
            "1faa9f8726e462a12a4feb06bd8801e751e4");
}

TEST(DigestTest, ShortSha3IdFoldsTheDigest) {
  for (const std::string& message : {std::string(), kAbc, k896}) {
    const std::string digest = Sha3_256(message);
    const std::string id = ShortSha3Id(message);
    ASSERT_EQ(id.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(id[i], static_cast<char>(digest[i] ^ digest[i + 16])) << i;
    }
  }
}

TEST(DigestTest, Sha3LeavesTheCallersUsageTagAsItWas) {
  for (const bool on : {true, false}) {
    SetUsageTagsOn(on);
    SetUsageTag(3, 4);
    EXPECT_EQ(Sha3_256(kAbc).size(), kSha3_256Size);
    EXPECT_EQ(ShortSha3Id(kAbc).size(), kShortSha3IdSize);
    EXPECT_EQ(GetUsageTag(), 0x0403) << on;
  }
  SetUsageTagsOn(false);
  SetUsageTag(kNoUsageTag, kNoUsageTag);
}

TEST(DigestContextTest, RunningDigestReadThroughCopies) {
  DigestContext running;
  ASSERT_TRUE(running.InitSha3_256());
  ASSERT_TRUE(running.Update("a"));
  ASSERT_TRUE(running.Update("b"));

  DigestContext copy;
  ASSERT_TRUE(copy.CopyFrom(running));
  std::array<uint8_t, 32> out{};
  ASSERT_TRUE(copy.Final(out));
  EXPECT_EQ(std::string(out.begin(), out.end()), Sha3_256("ab"));
  copy.Free();
  EXPECT_TRUE(copy.IsEmpty());

  EXPECT_EQ(running.CurrentDigest(), Sha3_256("ab"));
  ASSERT_TRUE(running.Update("c"));
  EXPECT_EQ(running.CurrentDigest(), Sha3_256("abc"));
  ASSERT_TRUE(running.Final(out));
  EXPECT_EQ(std::string(out.begin(), out.end()), Sha3_256("abc"));

  // A finished digest gives nothing more: no second read, no more input.
  out.fill(0x55);
  EXPECT_FALSE(running.Final(out));
  EXPECT_EQ(out[0], 0x55);
  EXPECT_FALSE(running.Update("d"));
  EXPECT_EQ(running.CurrentDigest(), "");
  ASSERT_TRUE(running.InitSha3_256());
  EXPECT_EQ(running.CurrentDigest(), Sha3_256(""));
}

TEST(DigestContextTest, EmptyHolderReportsFailure) {
  DigestContext empty;
  std::array<uint8_t, 32> out{};
  out.fill(0x55);
  EXPECT_FALSE(empty.Update("x"));
  EXPECT_FALSE(empty.Final(out));
  EXPECT_EQ(out[0], 0x55);  // nothing written on failure
  EXPECT_EQ(empty.CurrentDigest(), "");
  DigestContext other;
  EXPECT_FALSE(other.CopyFrom(empty));
  empty.Free();  // freeing an empty holder does nothing
  EXPECT_TRUE(empty.IsEmpty());

  DigestContext moved;
  ASSERT_TRUE(moved.InitSha3_256());
  DigestContext target(std::move(moved));
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_EQ(target.CurrentDigest(), Sha3_256(""));
}

}  // namespace
}  // namespace bh
