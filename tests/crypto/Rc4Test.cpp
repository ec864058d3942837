#include "crypto/Rc4.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"

namespace bh {
namespace {

struct Row {
  size_t offset;  // keystream offset of plain RC4
  const char* bytes;
};

struct KeyRows {
  const char* key;
  Row rows[9];
};

// RFC 6229 keystream rows from offset 1024 on: with 1024 bytes dropped, the
// output on zero bytes starts at offset 1024 of plain RC4.
const KeyRows kRfc6229[] = {
    {"0102030405",
     {{1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
      {1520, "3294f744d8f9790507e70f62e5bbceea"},
      {1536, "d8729db41882259bee4f825325f5a130"},
      {2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
      {2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
      {3056, "f2e30f9bd102ecbf75aaade9bc35c43c"},
      {3072, "ec0e11c479dc329dc8da7968fe965681"},
      {4080, "068326a2118416d21f9d04b2cd1ca050"},
      {4096, "ff25b58995996707e51fbdf08b34d875"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
      {1520, "b40110c4190b5622a96116b0017ed297"},
      {1536, "ffa0b514647ec04f6306b892ae661181"},
      {2032, "d03d1bc03cd33d70dff9fa5d71963ebd"},
      {2048, "8a44126411eaa78bd51e8d87a8879bf5"},
      {3056, "fabeb76028ade2d0e48722e46c4615a3"},
      {3072, "c05d88abd50357f935a63c59ee537623"},
      {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
      {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     {{1024, "7fec5bfd9f9b89ce6548309092d7e958"},
      {1520, "40f250b26d1f096a4afd4c340a588815"},
      {1536, "3e34135c79db010200767651cf263073"},
      {2032, "f656abccf88dd827027b2ce917d464ec"},
      {2048, "18b62503bfbc077fbabb98f20d98ab34"},
      {3056, "8aed95ee5b0dcbfbef4eb21d3a3f52f9"},
      {3072, "625a1ab00ee39a5327346bddb01a9c18"},
      {4080, "a13a7c79c7e119b5ab0296ab28c300b9"},
      {4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
};

TEST(Rc4Test, Rfc6229RowsAfterTheDrop) {
  for (const KeyRows& k : kRfc6229) {
    const std::string stream = Rc4Drop1024(std::string(4112 - 1024, '\0'), HexDecode(k.key));
    ASSERT_EQ(stream.size(), 4112u - 1024u);
    for (const Row& row : k.rows) {
      EXPECT_EQ(HexEncodeLower(stream.substr(row.offset - 1024, 16)), row.bytes) << k.key << " @" << row.offset;
    }
    // Output byte i is data byte i XORed with the keystream at 1024 + i.
    const std::string data = "\x01\x80\xff";
    const std::string out = Rc4Drop1024(data, HexDecode(k.key));
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(out[i], data[i] ^ stream[i]);
  }
}

TEST(Rc4Test, RoundTripAndEdges) {
  const std::string key = "feed key";
  const std::string data = "payload with \0 inside";
  EXPECT_EQ(Rc4Drop1024(Rc4Drop1024(data, key), key), data);
  EXPECT_NE(Rc4Drop1024(data, key), data);
  EXPECT_EQ(Rc4Drop1024("", key), "");
  // An empty key enciphers nothing: the data must not go out in the clear.
  EXPECT_EQ(Rc4Drop1024(data, ""), "");
}

TEST(Rc4Test, RunningStateMatchesOneShot) {
  const std::string key = "running key";
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Rc4Drop1024Stream stream(key);
  ASSERT_TRUE(stream.IsKeyed());
  std::string pieces = data;
  stream.Apply(pieces.data(), 1);
  stream.Apply(pieces.data() + 1, 999);
  stream.Apply(pieces.data() + 1000, pieces.size() - 1000);
  EXPECT_EQ(pieces, Rc4Drop1024(data, key));
  Rc4Drop1024Stream unkeyed("");
  std::string untouched = "abc";
  EXPECT_FALSE(unkeyed.Apply(untouched.data(), untouched.size()));
  EXPECT_EQ(untouched, "abc");
}

}  // namespace
}  // namespace bh
