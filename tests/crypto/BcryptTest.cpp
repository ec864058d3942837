#include "crypto/Bcrypt.h"

#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

struct Vector {
  std::string password;
  const char* hash;
};

// The published "$2a$" test vectors (the "U*U" family, the empty password and
// the 72-byte cut).
const Vector kVectors[] = {
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are "
     "ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
};

std::string KeyOf(const std::string& password) { return password + std::string(1, '\0'); }

TEST(BcryptTest, PublishedVectors) {
  for (const Vector& v : kVectors) {
    const std::string text = v.hash;
    const std::string salt = BcryptBase64Decode(text.substr(7, 22));
    ASSERT_EQ(salt.size(), 16u) << text;
    EXPECT_EQ(BcryptBase64Encode(BcryptRaw(KeyOf(v.password), salt, 5)), text.substr(29)) << text;
    EXPECT_TRUE(BcryptCheck(v.password, text)) << text;
    EXPECT_FALSE(BcryptCheck("x" + v.password, text)) << text;
  }
}

TEST(BcryptTest, HashThenCheck) {
  const std::string text = Bcrypt("correct horse", kBcryptDefaultCost);
  ASSERT_EQ(text.size(), 60u);
  EXPECT_EQ(text.substr(0, 7), "$2a$10$");
  EXPECT_TRUE(BcryptCheck("correct horse", text));
  EXPECT_FALSE(BcryptCheck("correct horsf", text));
  EXPECT_FALSE(BcryptCheck("", text));
  // A fresh salt each time.
  EXPECT_NE(Bcrypt("same", 4), Bcrypt("same", 4));
  // Costs below 10 are written without a leading zero and read back.
  const std::string low = Bcrypt("pw", 4);
  EXPECT_EQ(low.substr(0, 6), "$2a$4$");
  EXPECT_TRUE(BcryptCheck("pw", low));
}

TEST(BcryptTest, CostBounds) {
  EXPECT_EQ(Bcrypt("pw", 0), "");
  EXPECT_EQ(Bcrypt("pw", kBcryptMaxCost + 1), "");
  EXPECT_EQ(BcryptRaw("pw", std::string(16, 'x'), 32), "");
  EXPECT_EQ(BcryptRaw("pw", std::string(16, 'x'), 0), "");
  // A stored text with a cost past the bound is refused without being
  // computed (2^32 rounds would take hours).
  const std::string tail = "$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  for (const char* cost : {"32", "50", "51", "99999999999999999999", "0", "00", ""}) {
    EXPECT_FALSE(BcryptCheck("U*U", std::string("$2a$") + cost + tail)) << cost;
  }
  EXPECT_TRUE(BcryptCheck("U*U", "$2a$5" + tail));
  EXPECT_TRUE(BcryptCheck("U*U", "$2a$005" + tail));
}

TEST(BcryptTest, MalformedTextsAreMismatches) {
  const std::string good = kVectors[0].hash;
  const std::string salt = good.substr(7, 22);
  const std::string hash = good.substr(29);
  const std::string cases[] = {
      "",
      "$2b$05$" + salt + hash,
      "$2y$05$" + salt + hash,
      "$2x$05$" + salt + hash,
      "$2a05" + salt + hash,                   // cost not followed by "$"
      "$2a$05",                                // nothing after the cost
      "$2a$05$" + salt.substr(0, 21),          // short salt
      "$2a$05$" + salt + hash.substr(0, 30),   // 30 hash characters
      "$2a$05$" + salt + hash + "e",           // 32 hash characters
      "$2a$05$" + salt.substr(0, 21) + "+" + hash,
      "$2a$05$" + salt + hash.substr(0, 30) + "=",
      "$2a$x5$" + salt + hash,
  };
  for (const std::string& text : cases) EXPECT_FALSE(BcryptCheck("U*U", text)) << text;
}

TEST(BcryptTest, KeyForms) {
  const std::string salt(16, '\x5a');
  // "$2$" keys have no trailing zero byte.
  const std::string bare = BcryptRaw("password", salt, 4);
  const std::string zeroed = BcryptRaw(KeyOf("password"), salt, 4);
  EXPECT_NE(bare, zeroed);
  const std::string saltText = BcryptBase64Encode(salt);
  EXPECT_TRUE(BcryptCheck("password", "$2$04$" + saltText + BcryptBase64Encode(bare)));
  EXPECT_FALSE(BcryptCheck("password", "$2$04$" + saltText + BcryptBase64Encode(zeroed)));
  EXPECT_TRUE(BcryptCheck("password", "$2a$04$" + saltText + BcryptBase64Encode(zeroed)));

  // Only the first 72 key bytes count; a 71-byte password still differs
  // from its extensions because its key ends in the zero byte.
  const std::string p72(72, 'p');
  EXPECT_EQ(BcryptRaw(KeyOf(p72), salt, 4), BcryptRaw(KeyOf(p72 + "tail"), salt, 4));
  EXPECT_EQ(BcryptRaw(KeyOf(p72 + "a"), salt, 4), BcryptRaw(KeyOf(p72 + "b"), salt, 4));
  EXPECT_NE(BcryptRaw(KeyOf(p72.substr(0, 71)), salt, 4), BcryptRaw(KeyOf(p72), salt, 4));

  // A zero byte inside the password is part of the key.
  const std::string withNul("ab\0cd", 5);
  EXPECT_NE(BcryptRaw(KeyOf(withNul), salt, 4), BcryptRaw(KeyOf("ab"), salt, 4));
  const std::string text = "$2a$04$" + saltText + BcryptBase64Encode(BcryptRaw(KeyOf(withNul), salt, 4));
  EXPECT_TRUE(BcryptCheck(withNul, text));
  EXPECT_FALSE(BcryptCheck("ab", text));

  // The empty password of the "$2$" form has an empty key: the key
  // expansions are skipped and the result still has 23 bytes.
  EXPECT_EQ(BcryptRaw("", salt, 4).size(), 23u);
  EXPECT_NE(BcryptRaw("", salt, 4), BcryptRaw(KeyOf(""), salt, 4));
}

TEST(BcryptTest, Base64) {
  EXPECT_EQ(BcryptBase64Encode(std::string(16, '\0')), std::string(22, '.'));
  EXPECT_EQ(BcryptBase64Decode(std::string(22, '.')), std::string(16, '\0'));
  EXPECT_EQ(BcryptBase64Encode(std::string(23, '\xff')).size(), 31u);
  EXPECT_EQ(BcryptBase64Encode(""), "");
  EXPECT_EQ(BcryptBase64Decode(""), "");
  // "." is 0, "A" is 2, "a" is 28, "0" is 54, "9" is 63.
  EXPECT_EQ(BcryptBase64Decode("A."), std::string(1, '\x08'));
  EXPECT_EQ(BcryptBase64Decode("a."), std::string(1, '\x70'));
  EXPECT_EQ(BcryptBase64Decode("0."), std::string(1, '\xd8'));
  EXPECT_EQ(BcryptBase64Decode("99"), std::string(1, '\xff'));
  EXPECT_EQ(BcryptBase64Decode("A+"), "");
  EXPECT_EQ(BcryptBase64Decode("A="), "");
  for (const std::string& bytes : {std::string("\x01\x02\x03\xfe\xff", 5), std::string(23, '\x9c')}) {
    EXPECT_EQ(BcryptBase64Decode(BcryptBase64Encode(bytes)), bytes);
  }
}

}  // namespace
}  // namespace bh
