#include "onion/link/Cells.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"

namespace bh {
namespace {

std::string Bytes(std::string_view hex) { return HexDecode(hex); }

TEST(CellsTest, FramingOfBothShapesAndWidths) {
  std::string out;
  // VERSIONS before agreement: 2-byte id, 2-byte length.
  ASSERT_TRUE(AppendCell(out, 0, cell::kVersions, Bytes("00030004"), CircIdWidth::kNarrow));
  EXPECT_EQ(HexEncodeLower(out), "000007000400030004");
  // A one-byte DESTROY travels as the byte and 508 zeros; a wide id keeps 4 bytes.
  out.clear();
  ASSERT_TRUE(AppendCell(out, 0x80000001u, cell::kDestroy, std::string(1, '\x07'), CircIdWidth::kWide));
  ASSERT_EQ(out.size(), 4u + 1 + 509);
  EXPECT_EQ(HexEncodeLower(out.substr(0, 6)), "800000010407");
  EXPECT_EQ(out.substr(6), std::string(508, '\0'));
  // A narrow link writes the low 16 bits of the id.
  out.clear();
  ASSERT_TRUE(AppendCell(out, 0x8000ABCDu, cell::kPadding, "", CircIdWidth::kNarrow));
  EXPECT_EQ(HexEncodeLower(out.substr(0, 3)), "abcd00");
  // 509 bytes need no padding; 510 are refused and nothing is written.
  out.clear();
  ASSERT_TRUE(AppendCell(out, 1, cell::kRelay, std::string(509, 'x'), CircIdWidth::kWide));
  EXPECT_EQ(out.size(), 514u);
  EXPECT_FALSE(AppendCell(out, 1, cell::kRelay, std::string(510, 'x'), CircIdWidth::kWide));
  EXPECT_EQ(out.size(), 514u);
  // Variable payloads are bounded by their 16-bit length.
  EXPECT_FALSE(AppendCell(out, 0, cell::kCerts, std::string(65536, 'x'), CircIdWidth::kWide));
  EXPECT_EQ(out.size(), 514u);
}

TEST(CellsTest, TakeCellWaitsForWholeCells) {
  std::string stream;
  ASSERT_TRUE(AppendCell(stream, 0, cell::kVersions, Bytes("0004"), CircIdWidth::kNarrow));
  ASSERT_TRUE(AppendCell(stream, 7, cell::kRelay, "abc", CircIdWidth::kNarrow));
  ASSERT_TRUE(AppendCell(stream, 0, cell::kVPadding, "", CircIdWidth::kNarrow));
  // Every proper prefix of the first cell gives nothing.
  Cell cell;
  for (size_t n = 0; n < 7; ++n) EXPECT_EQ(TakeCell(std::string_view(stream).substr(0, n), CircIdWidth::kNarrow, cell), 0u) << n;
  std::string_view rest = stream;
  size_t used = TakeCell(rest, CircIdWidth::kNarrow, cell);
  ASSERT_EQ(used, 7u);
  EXPECT_EQ(cell.command, cell::kVersions);
  EXPECT_EQ(cell.payload, Bytes("0004"));
  rest.remove_prefix(used);
  EXPECT_EQ(TakeCell(rest.substr(0, 511), CircIdWidth::kNarrow, cell), 0u);
  used = TakeCell(rest, CircIdWidth::kNarrow, cell);
  ASSERT_EQ(used, 512u);
  EXPECT_EQ(cell.circId, 7u);
  EXPECT_EQ(cell.payload.size(), 509u);
  rest.remove_prefix(used);
  // A variable cell of length 0 has an empty payload.
  used = TakeCell(rest, CircIdWidth::kNarrow, cell);
  ASSERT_EQ(used, 5u);
  EXPECT_EQ(cell.command, cell::kVPadding);
  EXPECT_TRUE(cell.payload.empty());
  // Wide ids: 4-byte circuit id.
  std::string wide;
  ASSERT_TRUE(AppendCell(wide, 0x80000002u, cell::kCreated2, "", CircIdWidth::kWide));
  ASSERT_EQ(TakeCell(wide, CircIdWidth::kWide, cell), 514u);
  EXPECT_EQ(cell.circId, 0x80000002u);
}

TEST(CellsTest, Created2Acceptance) {
  const std::string hdata = std::string(32, 'Y') + std::string(32, 'A');
  struct Case {
    const char* name;
    std::string body;
    bool accepted;
  } cases[] = {
      {"too short for HLEN", std::string(1, '\0'), false},
      {"HLEN 63", Bytes("003f") + hdata, false},
      {"HLEN beyond the body", Bytes("0041") + hdata, false},
      {"HLEN 64 exactly", Bytes("0040") + hdata, true},
      {"extra HDATA ignored", Bytes("0048") + hdata + "12345678", true},
      {"padded cell body", Bytes("0040") + hdata + std::string(509 - 66, '\0'), true},
  };
  for (const Case& c : cases) {
    const auto reply = ParseCreated2(c.body);
    EXPECT_EQ(reply.has_value(), c.accepted) << c.name;
    if (reply) {
      EXPECT_EQ(reply->y, std::string(32, 'Y')) << c.name;
      EXPECT_EQ(reply->auth, std::string(32, 'A')) << c.name;
    }
  }
}

TEST(CellsTest, RelayPayloadPaddingAndParsing) {
  struct Case {
    size_t dataSize;
    size_t zeros;  // zero bytes right after the data
  } cases[] = {{498, 0}, {497, 1}, {494, 4}, {0, 4}};
  for (const Case& c : cases) {
    const std::string data(c.dataSize, 'd');
    const std::string payload = BuildRelayPayload(relay::kData, 0x1234, data);
    ASSERT_EQ(payload.size(), 509u) << c.dataSize;
    EXPECT_EQ(HexEncodeLower(payload.substr(0, 11)).substr(0, 18), "020000123400000000") << c.dataSize;
    EXPECT_EQ(payload.substr(11 + c.dataSize, c.zeros), std::string(c.zeros, '\0')) << c.dataSize;
    const auto view = ParseRelayPayload(payload);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->command, relay::kData);
    EXPECT_EQ(view->streamId, 0x1234);
    EXPECT_EQ(view->data, data);
  }
  EXPECT_TRUE(BuildRelayPayload(relay::kData, 0, std::string(499, 'd')).empty());
  // A Length beyond 498 gives the 498 bytes after the header.
  std::string forged = BuildRelayPayload(relay::kData, 0, std::string(498, 'e'));
  forged[9] = '\xff';
  forged[10] = '\xff';
  EXPECT_EQ(ParseRelayPayload(forged)->data.size(), 498u);
  EXPECT_FALSE(ParseRelayPayload(forged.substr(1)).has_value());
}

TEST(CellsTest, Extend2LinkSpecifiers) {
  const std::string skin(88, 's');
  PropertyMap empty;
  const std::string bare = BuildExtend2Body(empty, skin);
  EXPECT_EQ(bare, std::string(1, '\0') + skin);

  PropertyMap relay;
  relay.SetById(BH_ID("location6"), Value(std::string(18, '6')));
  relay.SetById(BH_ID("idhash"), Value(std::string(20, 'i')));
  relay.SetById(BH_ID("location4"), Value(Bytes("c0000201") + Bytes("1f90")));
  relay.SetById(BH_ID("edpubkey"), Value(std::string(32, 'e')));
  const std::string body = BuildExtend2Body(relay, skin);
  const std::string expected = Bytes("04") + Bytes("0006c00002011f90") + Bytes("0214") + std::string(20, 'i') +
                               Bytes("0320") + std::string(32, 'e') + Bytes("0112") + std::string(18, '6') + skin;
  EXPECT_EQ(HexEncodeLower(body), HexEncodeLower(expected));

  // Given specifiers win over the separate properties.
  relay.SetById(BH_ID("link_spec"), Value(Bytes("01020601020304050607")));
  EXPECT_EQ(BuildExtend2Body(relay, skin), Bytes("01020601020304050607") + skin);
}

}  // namespace
}  // namespace bh
