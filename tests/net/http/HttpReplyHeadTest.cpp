#include "net/http/HttpReplyHead.h"

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(HttpReplyHeadTest, StatusLineSortedHeadersAndLength) {
  HttpReplyHead head;
  head.status = 404;
  head.version = 110;
  head.contentLength = 12;
  head.headers = {{"content-type", "text/plain"}, {"Date", "x"}, {"Vary", "Accept-Encoding"}};
  EXPECT_EQ(FormatReplyHead(head),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\nDate: x\r\nVary: Accept-Encoding\r\n"
            "content-type: text/plain\r\n\r\n");

  head.version = 100;
  head.status = 418;
  head.contentLength = -1;
  head.headers = {{"Content-Length", "7"}};
  EXPECT_EQ(FormatReplyHead(head), "HTTP/1.0 418 Unknown\r\nContent-Length: 7\r\n\r\n");
}

TEST(HttpReplyHeadTest, AppendingKeepsWhatWasThereAndWritesLengthsInFull) {
  HttpReplyHead head;
  head.version = 110;
  for (const auto& [length, line] : {std::pair<int64_t, std::string>{0, "0"},
                                     {1234567890123, "1234567890123"},
                                     {INT64_MAX, "9223372036854775807"}}) {
    head.contentLength = length;
    std::string text = "before";
    AppendReplyHead(head, text);
    EXPECT_EQ(text, "beforeHTTP/1.1 200 OK\r\nContent-Length: " + line + "\r\n\r\n");
  }
}

TEST(HttpReplyHeadTest, LinesThatCouldSplitTheReplyAreLeftOut) {
  HttpReplyHead head;
  head.version = 110;
  head.headers = {
      {"Location", "/a\r\nSet-Cookie: evil=1"},
      {"X-Lf", "a\nb"},
      {"X-Nul", std::string("a\0b", 3)},
      {"Bad Name", "v"},
      {"Bad:Name", "v"},
      {"", "v"},
      {"X-Fine", "tab\tand \x80 bytes"},
  };
  EXPECT_EQ(FormatReplyHead(head), "HTTP/1.1 200 OK\r\nX-Fine: tab\tand \x80 bytes\r\n\r\n");
}

}  // namespace
}  // namespace bh
