#include "winsys/window/UriList.h"

#include <gtest/gtest.h>

namespace bh::platform {
namespace {

TEST(UriList, LocalFilePathsDecoded) {
  const struct {
    const char* list;
    std::vector<std::u16string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///x/y\r\n", {u"/tmp/a b.txt", u"/x/y"}},
      {"file:///no/final/break", {u"/no/final/break"}},
      {"# comment\nfile://localhost/srv/%E2%82%AC\n", {u"/srv/\u20ac"}},
      // Other machines and schemes are not files here.
      {"http://example.org/x\r\nfile://host/x\r\nfile:relative\r\n", {}},
      // Broken escapes and NULs drop the URI, not the list.
      {"file:///bad%2\nfile:///bad%zz\nfile:///nul%00x\nfile:///ok\n", {u"/ok"}},
      {"file:///%C3%28", {u"/\uFFFD("}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPathsOfUriList(c.list), c.paths) << c.list;
}

}  // namespace
}  // namespace bh::platform
