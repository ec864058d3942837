// Reading consensus texts: header values, router entries, dropped entries.
#include "onion/directory/ConsensusDocument.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {
namespace {

const std::string kId = Base64Encode(std::string(20, 'I')).substr(0, 27);
const std::string kMd = Base64Encode(std::string(32, 'M')).substr(0, 43);

std::string R(std::string_view address = "1.2.3.4", std::string_view port = "9001", std::string_view dir = "0",
              std::string_view id = kId) {
  return "r nick " + std::string(id) + " 2024-01-01 00:00:00 " + std::string(address) + " " + std::string(port) +
         " " + std::string(dir) + "\n";
}

TEST(ConsensusDocumentTest, HeaderValues) {
  const std::string srv31 = Base64Encode(std::string(31, 's'));
  const std::string srv32 = Base64Encode(std::string(32, 'p'));
  const ConsensusFirstPass pass = ReadConsensusBody(
      "network-status-version 3 microdesc\n"
      "valid-after 2024-01-01 13:00:00\n"
      "valid-until 2024-01-01 16:00:00\nvalid-until garbage\n"
      "shared-rand-previous-value 9 " + srv32 + "\n"
      "shared-rand-current-value 9 " + srv31 + "\n"
      "params hsdir_n_replicas=17 hsdir_interval=0 hsdir_spread_fetch=x hsdir_spread_store=128\n"
      "params hsdir_interval=14400\n" + R() + "m " + kMd + "\nvalid-after 2030-01-01 00:00:00\n");
  EXPECT_EQ(pass.header.GetById(consensuskey::kValidAfter).ToUInt64Or(0), 1704114000u);
  EXPECT_EQ(pass.header.GetById(consensuskey::kValidUntil).ToUInt64Or(0), 1704124800u);
  EXPECT_EQ(pass.header.GetById(consensuskey::kSrvPrevious).GetString(), std::string(32, 'p'));
  EXPECT_TRUE(pass.header.GetById(consensuskey::kSrvCurrent).IsEmpty());
  EXPECT_TRUE(pass.header.GetById(consensuskey::kHsDirNReplicas).IsEmpty());
  EXPECT_TRUE(pass.header.GetById(consensuskey::kHsDirSpreadFetch).IsEmpty());
  EXPECT_EQ(pass.header.GetById(consensuskey::kHsDirSpreadStore).ToUInt32Or(0), 128u);
  EXPECT_EQ(pass.header.GetById(consensuskey::kHsDirInterval).ToUInt32Or(0), 14400u);
  ASSERT_EQ(pass.records.size(), 1u);
}

TEST(ConsensusDocumentTest, RouterEntries) {
  const std::string mdOther = Base64Encode(std::string(32, 'N')).substr(0, 43);
  const ConsensusFirstPass pass = ReadConsensusBody(
      R("1.2.3.4", "9001", "80") + "a [2001:db8::1]:9002\nm " + kMd +
      "\ns Exit FAST guard Running Stable\nw Bandwidth=0 Measured=7\n" +
      R("5.6.7.8") + "m " + mdOther + "\ns Runnings\nw Bandwidth=600000\n" +
      R("5.6.7.9") + "m " + mdOther + "\ns Stable\nw Bandwidth=600000\n" +
      "directory-footer\n" + R("9.9.9.9") + "m " + kMd + "\n");
  ASSERT_EQ(pass.records.size(), 3u);
  const PropertyMap& first = pass.records[0];
  EXPECT_EQ(first.GetById(dirkey::kLocation4).GetString(), std::string("\x01\x02\x03\x04\x23\x29", 6));
  EXPECT_EQ(first.GetById(dirkey::kLocation6).GetString().size(), 18u);
  EXPECT_EQ(first.GetById(dirkey::kIdHash).GetString(), std::string(20, 'I'));
  EXPECT_EQ(first.GetById(dirkey::kMdHash).GetString(), std::string(32, 'M'));
  EXPECT_EQ(first.GetById(dirkey::kFlags).ToUInt32Or(0), 0x80000000u | 1 | 2 | 4 | 16 | 32);
  EXPECT_EQ(first.GetById(dirkey::kBandwidth).ToUInt32Or(0), 50u);  // 10, stable
  EXPECT_EQ(pass.records[1].GetById(dirkey::kFlags).ToUInt32Or(9), 0u);
  EXPECT_EQ(pass.records[1].GetById(dirkey::kBandwidth).ToUInt32Or(0), 500000u);
  EXPECT_EQ(pass.records[2].GetById(dirkey::kBandwidth).ToUInt32Or(0), 2500000u);
  EXPECT_GT(pass.footer, 0u);
}

TEST(ConsensusDocumentTest, BadEntriesAreDropped) {
  const std::string id19 = Base64Encode(std::string(19, 'I'));
  struct Case {
    const char* name;
    std::string entry;
    bool addM = true;
  };
  const Case cases[] = {
      {"six fields", "r nick " + kId + " 2024-01-01 00:00:00 1.2.3.4 9001\n"},
      {"private address", R("10.1.2.3")},
      {"port 0", R("1.2.3.4", "0")},
      {"19-byte identity", R("1.2.3.4", "9001", "0", id19)},
      {"link-local v6", R() + "a [fe80::1]:9001\n"},
      {"no m line", R(), false},
      {"short md", R() + "m " + Base64Encode(std::string(31, 'M')) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dropped entry's lines must not reach the valid entry that follows
    // nor stay attached to anything.
    const bool hasM = !c.addM || c.entry.find("\nm ") != std::string::npos;
    const std::string text = c.entry + (hasM ? "" : "m " + kMd + "\n") + "s Exit\nw Bandwidth=99\n" + R("7.7.7.7") +
                             "m " + Base64Encode(std::string(32, 'Z')).substr(0, 43) + "\n";
    const ConsensusFirstPass pass = ReadConsensusBody(text);
    ASSERT_EQ(pass.records.size(), 1u);
    EXPECT_EQ(pass.records[0].GetById(dirkey::kMdHash).GetString(), std::string(32, 'Z'));
    EXPECT_TRUE(pass.records[0].GetById(dirkey::kFlags).IsEmpty());
    EXPECT_TRUE(pass.records[0].GetById(dirkey::kBandwidth).IsEmpty());
  }
}

TEST(ConsensusDocumentTest, UtcDateTimes) {
  EXPECT_EQ(ParseUtcDateTime("1970-01-01 00:00:01"), 1u);
  EXPECT_EQ(ParseUtcDateTime("2024-02-29 23:59:59"), 1709251199u);
  EXPECT_EQ(ParseUtcDateTime("2024-02-29 23:59"), 0u);
  EXPECT_EQ(ParseUtcDateTime("2024-02-29T23:59:59"), 0u);
  EXPECT_EQ(ParseUtcDateTime("2024-0x-29 23:59:59"), 0u);
}

}  // namespace
}  // namespace bh
