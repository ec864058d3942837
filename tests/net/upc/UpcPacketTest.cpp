#include <string>

#include <gtest/gtest.h>

#include "net/upc/UpcEstimators.h"
#include "net/upc/UpcPacket.h"

namespace bh {
namespace {

std::string StatePacket() {
  UpcHeader h;
  h.type = kUpcState;
  h.connectionId = 0x1234;
  h.timestamp = 0xA0B0C0D0;
  h.timestampDifference = 7;
  h.window = 4096;
  h.sequence = 0xFFFF;
  h.acknowledgement = 2;
  return MakeUpcPacket(h);
}

TEST(UpcPacketTest, HeaderRoundTripsBigEndian) {
  const std::string p = StatePacket();
  ASSERT_EQ(p.size(), 20u);
  EXPECT_EQ(std::string(p, 0, 4), std::string("\x21\x00\x12\x34", 4));
  EXPECT_EQ(std::string(p, 12, 4), std::string("\x00\x00\x10\x00", 4));
  const UpcHeader h = ReadUpcHeader(p);
  EXPECT_EQ(h.timestamp, 0xA0B0C0D0u);
  EXPECT_EQ(h.sequence, 0xFFFF);
  EXPECT_EQ(h.acknowledgement, 2);
}

// Extension chains: (extension bytes after the header, byte 1, expected).
TEST(UpcPacketTest, ExtensionChainChecks) {
  struct Case {
    const char* name;
    std::string extensions;
    uint8_t first;
    UpcParseResult result;
    size_t sackLength;
  };
  std::string longChain;
  // Two 255-byte extensions and one that ends exactly at 768 / at 769.
  auto chain = [](size_t lastLength) {
    std::string c;
    c += std::string("\x02\xFF", 2) + std::string(255, '\0');
    c += std::string("\x02\xFF", 2) + std::string(255, '\0');
    c += std::string("\x00", 1) + char(lastLength) + std::string(lastLength, '\0');
    return c;
  };
  const Case cases[] = {
      {"no extension", "", 0, UpcParseResult::Ok, 0},
      {"header byte says one, none there", std::string(1, '\0'), 1, UpcParseResult::ExtensionPastEnd, 0},
      {"data past the end", std::string("\x00\x04\x01", 3), 1, UpcParseResult::ExtensionOverlapsEnd, 0},
      {"empty sack stepped over", std::string("\x00\x00", 2), 1, UpcParseResult::Ok, 0},
      {"sack of 4", std::string("\x00\x04\x02\x00\x00\x00", 6), 1, UpcParseResult::Ok, 4},
      {"unknown type then sack", std::string("\x01\x01\x09\x00\x04\x01\x00\x00\x00", 9), 7, UpcParseResult::Ok, 4},
      {"second header past the end", std::string("\x01\x00\x00", 3), 1, UpcParseResult::ExtensionPastEnd, 0},
      {"second data past the end", std::string("\x01\x00\x00\x02\x00", 5), 1, UpcParseResult::ExtensionOverlapsEnd, 0},
      {"ends at 768", chain(768 - 20 - 2 * 257 - 2), 2, UpcParseResult::Ok, 0},
      {"ends at 769", chain(769 - 20 - 2 * 257 - 2), 2, UpcParseResult::ExtensionsTooLong, 0},
  };
  for (const Case& c : cases) {
    std::string p = StatePacket() + c.extensions;
    p[1] = char(c.first);
    UpcParsedPacket parsed;
    EXPECT_EQ(ParseUpcPacket(p, parsed), c.result) << c.name;
    if (c.result == UpcParseResult::Ok) {
      EXPECT_EQ(parsed.sackLength, c.sackLength) << c.name;
      EXPECT_EQ(parsed.payloadOffset, 20 + c.extensions.size()) << c.name;
    }
  }
  UpcParsedPacket parsed;
  EXPECT_EQ(ParseUpcPacket(std::string(19, '\x21'), parsed), UpcParseResult::TooShort);
  EXPECT_STREQ(UpcParseResultText(UpcParseResult::ExtensionPastEnd),
               "next linked extension past packet end, ignoring");
}

TEST(UpcPacketTest, SackBitsCountFromAckPlusTwo) {
  // Packets at ack + 3 and ack + 40: bits 1 and 38.
  const std::string bitmap("\x02\x00\x00\x00\x40\x00\x00\x00", 8);
  for (size_t j = 0; j < 64; ++j) EXPECT_EQ(UpcSackBit(bitmap, j), j == 1 || j == 38) << j;
  EXPECT_FALSE(UpcSackBit(bitmap, 1000));
}

TEST(UpcPacketTest, LogLineWidthAndHex) {
  std::string small(48, '\0');
  for (size_t i = 0; i < small.size(); ++i) small[i] = char(i);
  const std::string line = FormatPacketForLog(small);
  EXPECT_EQ(line.substr(0, 6), "  48  ");
  EXPECT_EQ(line.substr(6, 18), "00010203.04050607.");
  EXPECT_EQ(line.size(), 6 + 96 + 11u);
  const std::string big = FormatPacketForLog(std::string(10000, '\xAB'));
  EXPECT_EQ(big.substr(0, 7), "10000  ");
  EXPECT_EQ(big.size(), 7 + 96 + 11u);
  EXPECT_EQ(FormatPacketForLog(std::string(3, '\xFF')), "   3  FFFFFF");
}

TEST(UpcEstimatorTest, IntervalPeakForgetsInStages) {
  struct Case {
    std::array<uint32_t, 10> before;  // newest first, before the shift
    uint32_t peak;
  };
  const Case cases[] = {
      {{0, 0, 5, 9, 3, 2, 1, 0, 0, 0}, 9},   // slots 0,5,9,3,2,1,0,0,0,0 after the shift
      {{0, 0, 0, 0, 0, 0, 30, 0, 0, 0}, 20},  // slot 7 = 30 after the shift
      {{0, 0, 0, 0, 0, 0, 0, 0, 90, 0}, 20},  // only slot 9 = 90
  };
  for (const Case& c : cases) {
    IntervalPeak peak;
    peak.slots = c.before;
    peak.Advance(5);
    EXPECT_EQ(peak.peak, c.peak);
    EXPECT_EQ(peak.slots[0], 0u);
    EXPECT_EQ(peak.stamp, 5u);
  }
}

TEST(UpcEstimatorTest, ReorderThresholdFollowsPeakWithinWindowShares) {
  struct Case {
    uint32_t windowPackets;
    uint32_t peak;
    uint32_t threshold;
  };
  // Peak 0: 15 % of the window, at least 4; peak 40: 44 capped at 24.
  const Case cases[] = {{100, 0, 15}, {10, 0, 4}, {100, 40, 24}, {100, 20, 22}, {30, 20, 18}};
  for (const Case& c : cases) {
    EXPECT_EQ(UpcReorderThreshold(c.windowPackets * 1000, 1000, c.peak), c.threshold)
        << c.windowPackets << " packets, peak " << c.peak;
  }
}

TEST(UpcEstimatorTest, DelayHistoryKeepsMinimumOverSlots) {
  DelayHistory h;
  h.Add(500);
  EXPECT_EQ(h.minimum, 500u);
  h.Add(700);  // not below slot 0
  h.Add(300);
  EXPECT_EQ(h.minimum, 300u);
  for (int i = 0; i < 20; ++i) h.Shift(uint32_t(i));
  EXPECT_EQ(h.slots.size(), 18u);
  EXPECT_EQ(h.minimum, 0u);  // every old sample has left
}

}  // namespace
}  // namespace bh
