#include "net/http/CompressionTable.h"

#include <gtest/gtest.h>

#include "net/http/HttpServerSettings.h"
#include "net/http/HttpTokenList.h"

namespace bh {
namespace {

CompressionSettings AllOn() {
  CompressionSettings settings;
  settings.enabled = settings.brEnabled = settings.gzipEnabled = settings.deflateEnabled = 1;
  return settings;
}

TEST(CompressionTableTest, DefaultTypeListHas24Types) {
  const auto tokens = SplitTokenList(kDefaultCompressibleTypes);
  EXPECT_EQ(tokens.size(), 24u);
  for (const std::string& token : tokens) EXPECT_FALSE(token.empty());
}

TEST(CompressionTableTest, AcceptedCodingsLeaveOutZeroQualities) {
  EXPECT_EQ(ParseAcceptedCodings(" GZIP ;q=0.5, br"), (std::set<std::string>{"br", "gzip"}));
  EXPECT_EQ(ParseAcceptedCodings("gzip;q=0, br; Q = 0.000, deflate;q=0.001"),
            (std::set<std::string>{"deflate"}));
  EXPECT_EQ(ParseAcceptedCodings("gzip;q=1.0,,identity"), (std::set<std::string>{"gzip", "identity"}));
  EXPECT_TRUE(ParseAcceptedCodings("").empty());
}

TEST(CompressionTableTest, PreferenceAndTypes) {
  CompressionSettings settings = AllOn();
  CompressionTable table;
  table.Rebuild(settings);
  const std::set<std::string> both{"gzip", "br", "deflate"};
  EXPECT_EQ(ChooseContentCoding(both, table, "text/html; charset=utf-8"), ContentCoding::Brotli);
  EXPECT_EQ(ChooseContentCoding(both, table, " TEXT/CSS"), ContentCoding::Brotli);
  EXPECT_EQ(ChooseContentCoding(both, table, "image/png"), ContentCoding::None);
  EXPECT_EQ(ChooseContentCoding({"deflate", "gzip"}, table, "text/plain"), ContentCoding::Gzip);
  EXPECT_EQ(ChooseContentCoding({"deflate"}, table, "text/plain"), ContentCoding::Deflate);

  settings.brEnabled = 0;
  table.Rebuild(settings);
  EXPECT_EQ(ChooseContentCoding(both, table, "text/html"), ContentCoding::Gzip);

  settings = AllOn();
  settings.brTypes = "text/css";
  table.Rebuild(settings);
  EXPECT_EQ(ChooseContentCoding(both, table, "text/html"), ContentCoding::Gzip);
  EXPECT_EQ(ChooseContentCoding(both, table, "text/css"), ContentCoding::Brotli);

  settings.enabled = 0;
  table.Rebuild(settings);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(ChooseContentCoding(both, table, "text/html"), ContentCoding::None);
}

TEST(CompressionTableTest, StatusesWithoutCompressedBodies) {
  for (uint32_t status : {100u, 101u, 204u, 206u, 304u}) EXPECT_FALSE(StatusAllowsCompression(status)) << status;
  for (uint32_t status : {200u, 201u, 404u, 500u}) EXPECT_TRUE(StatusAllowsCompression(status)) << status;
}

}  // namespace
}  // namespace bh
