#include "files/types/MimeTypes.h"

#include <string>

#include <gtest/gtest.h>

#include "files/path/ComponentPath.h"

namespace bh {
namespace {

TEST(MimeTypesTest, CommonWebTypes) {
  struct Case {
    const char* extension;
    const char* type;
  };
  const Case cases[] = {
      {"html", "text/html"},         {"htm", "text/html"},
      {"css", "text/css"},           {"js", "application/javascript"},
      {"mjs", "application/javascript"}, {"json", "application/json"},
      {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"svg", "image/svg+xml"},      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"}, {"mp4", "video/mp4"},
      {"webm", "video/webm"},        {"mp3", "audio/mpeg"},
      {"pdf", "application/pdf"},    {"zip", "application/zip"},
      {"txt", "text/plain"},         {"xml", "application/xml"},
      {"woff", "font/woff"},         {"ttf", "font/ttf"},
      {"rss", "application/rss+xml"}, {"atom", "application/atom+xml"},
      {"csv", "text/csv"},           {"md", "text/markdown"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypes::Lookup(c.extension), c.type) << c.extension;
}

TEST(MimeTypesTest, DotAndCase) {
  for (const char* text : {".txt", "txt", "TXT", ".Txt"}) EXPECT_EQ(MimeTypes::Lookup(text), "text/plain") << text;
  for (const char* text : {"", ".", "..txt"}) {
    EXPECT_EQ(MimeTypes::Lookup(text), "application/octet-stream") << text;
  }
  // Non-ASCII bytes are not lowered.
  EXPECT_EQ(MimeTypes::Lookup("\xc3\x89t"), "application/octet-stream");
}

TEST(MimeTypesTest, ChoicesAndUnknownKeys) {
  EXPECT_EQ(MimeTypes::Lookup("ts"), "video/mp2t");
  EXPECT_EQ(MimeTypes::Lookup("ogg"), "video/x-theora+ogg");
  EXPECT_EQ(MimeTypes::Lookup("iso"), "application/x-gamecube-rom");
  EXPECT_EQ(MimeTypes::Lookup("bin"), "application/x-saturn-rom");
  EXPECT_EQ(MimeTypes::Lookup("woff2"), "font/woff");
  for (const char* unknown : {"wasm", "eot", "avif", "py", "ini"}) {
    EXPECT_EQ(MimeTypes::Lookup(unknown), "application/octet-stream") << unknown;
  }
  // Rows are found by id alone: names sharing an id share the type.
  EXPECT_EQ(MimeTypes::Lookup("mht"), MimeTypes::Lookup("mj2"));
  EXPECT_EQ(MimeTypes::Lookup("mj2"), "video/mj2");
  EXPECT_EQ(MimeTypes::Lookup("sis"), "image/x-skencil");
}

TEST(MimeTypesTest, FromFileNames) {
  EXPECT_EQ(MimeTypes::Lookup(std::string(FindFileExtension("index.html"))), "text/html");
  EXPECT_EQ(MimeTypes::Lookup(std::string(FindFileExtension("Makefile"))), "application/octet-stream");
}

}  // namespace
}  // namespace bh
