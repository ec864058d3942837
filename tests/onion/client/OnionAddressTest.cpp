#include "onion/client/OnionAddress.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "crypto/Digest.h"

namespace bh {
namespace {

std::string OnionKeyOf(char fill) { return std::string(32, fill); }

TEST(OnionAddressTest, PublishedExamplesParseAndFormBack) {
  for (const char* host : {"pg6mmjiyjmcrsslvykfwnntlaru7p5svn6y2ymmju6nubxndf4pscryd.onion",
                           "sp3k262uwy4r2k3ycr5awluarykdpag6a7y33jxop4cs2lu5uz5sseqd.onion",
                           "xa4r2iadxm55fbnqgwwi5mymqdcofiu3w6rpbtqn7b2dyn7mgwj64jyd.onion"}) {
    const std::string key = ParseOnionHost(host);
    ASSERT_EQ(key.size(), 32u) << host;
    EXPECT_EQ(OnionLabelFromKey(key) + ".onion", host);
  }
}

TEST(OnionAddressTest, FormingShapes) {
  const std::string zero = OnionLabelFromKey(OnionKeyOf('\0'));
  ASSERT_EQ(zero.size(), kOnionLabelLength);
  EXPECT_EQ(zero.substr(0, 51), std::string(51, 'a'));
  for (char fill : {'\0', '\x55', '\xff'}) {
    const std::string label = OnionLabelFromKey(OnionKeyOf(fill));
    EXPECT_EQ(label.back(), 'd');
    EXPECT_EQ(ParseOnionHost(label + ".onion"), OnionKeyOf(fill));
  }
  EXPECT_EQ(OnionChecksum(OnionKeyOf('\x55')),
            Sha3_256(".onion checksum" + OnionKeyOf('\x55') + std::string(1, '\x03')).substr(0, 2));
}

TEST(OnionAddressTest, ParsingRefusals) {
  const std::string key = OnionKeyOf('\x5a');
  const std::string label = OnionLabelFromKey(key);
  std::string upper = label;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  std::string mixed = label;
  mixed[0] = static_cast<char>(toupper(mixed[0]));
  EXPECT_EQ(ParseOnionHost(upper + ".onion"), key);
  EXPECT_EQ(ParseOnionHost(mixed + ".onion"), key);

  std::string changed = label;
  changed[10] = changed[10] == 'a' ? 'b' : 'a';
  // A record of version 2 whose checksum is right for version 2.
  std::string v2 = key;
  v2 += Sha3_256(".onion checksum" + key + std::string(1, '\x02')).substr(0, 2);
  v2.push_back('\x02');
  for (const std::string& bad : {label + ".ONION", label + ".Onion", "www." + label + ".onion",
                                 label.substr(1) + ".onion", label + "aa.onion", changed + ".onion",
                                 Base32Encode(v2) + ".onion", std::string(".onion"), std::string(),
                                 label, label + ".onion.", label.substr(0, 55) + "1.onion"}) {
    EXPECT_EQ(ParseOnionHost(bad), "") << bad;
  }
}

}  // namespace
}  // namespace bh
