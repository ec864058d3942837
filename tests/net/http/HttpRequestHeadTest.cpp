#include "net/http/HttpRequestHead.h"

#include <gtest/gtest.h>

#include "net/http/HttpHeadScanner.h"

namespace bh {
namespace {

using namespace std::string_view_literals;

// Scans and parses a whole head; the head must be complete.
struct Parsed {
  HttpRequestHead head;
  HttpRequestFault fault;
  HttpBodyFraming framing;
};

Parsed ParseWhole(std::string_view bytes) {
  HttpHeadScanner scanner;
  Parsed parsed;
  const auto result = scanner.Scan(bytes);
  if (result == HttpHeadScanner::Result::BareLineBreak) {
    parsed.fault = {400, neterr::kHttpUnexpectedRequest};
    return parsed;
  }
  EXPECT_EQ(result, HttpHeadScanner::Result::Done) << bytes;
  parsed.fault = ParseRequestHead(bytes.substr(scanner.HeadBegin(), scanner.HeadLength()), parsed.head);
  if (!parsed.fault) {
    parsed.framing = DecideBodyFraming(parsed.head);
    parsed.fault = parsed.framing.fault;
  }
  return parsed;
}

TEST(HttpHeadScannerTest, HeadSplitOverManyReadsIsFoundOnceComplete) {
  const std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nNEXT";
  HttpHeadScanner scanner;
  for (size_t n = 1; n < request.size() - 4; ++n) {
    ASSERT_EQ(scanner.Scan(std::string_view(request).substr(0, n)), HttpHeadScanner::Result::NeedMore) << n;
  }
  ASSERT_EQ(scanner.Scan(request), HttpHeadScanner::Result::Done);
  EXPECT_EQ(scanner.HeadBegin(), 0u);
  EXPECT_EQ(std::string_view(request).substr(scanner.HeadEnd()), "NEXT");
  EXPECT_EQ(std::string_view(request).substr(0, scanner.HeadLength()), "GET /a HTTP/1.1\r\nHost: x");
}

TEST(HttpHeadScannerTest, EmptyLinesBeforeTheRequestLineAreSkipped) {
  const std::string request = "\r\n\r\nGET / HTTP/1.1\r\n\r\n";
  HttpHeadScanner scanner;
  ASSERT_EQ(scanner.Scan(request), HttpHeadScanner::Result::Done);
  EXPECT_EQ(scanner.HeadBegin(), 4u);
  EXPECT_EQ(request.substr(scanner.HeadBegin(), scanner.HeadLength()), "GET / HTTP/1.1");
}

TEST(HttpHeadScannerTest, LimitOfBufferedHeadBytes) {
  std::string filler = "GET / HTTP/1.1\r\nX: ";
  filler.resize(HttpHeadScanner::kMaxHeadBytes, 'a');
  HttpHeadScanner scanner;
  EXPECT_EQ(scanner.Scan(filler), HttpHeadScanner::Result::NeedMore);
  EXPECT_EQ(scanner.Scan(filler + "a"), HttpHeadScanner::Result::Overflow);

  // A head whose empty line ends exactly at the limit is still read.
  std::string exact = "GET / HTTP/1.1\r\nX: ";
  exact.resize(HttpHeadScanner::kMaxHeadBytes - 4, 'a');
  exact += "\r\n\r\n";
  HttpHeadScanner exactScanner;
  EXPECT_EQ(exactScanner.Scan(exact), HttpHeadScanner::Result::Done);

  // One byte more and its last line break lands past the limit.
  std::string over = "GET / HTTP/1.1\r\nX: ";
  over.resize(HttpHeadScanner::kMaxHeadBytes - 3, 'a');
  over += "\r\n\r\n";
  HttpHeadScanner overScanner;
  EXPECT_EQ(overScanner.Scan(over), HttpHeadScanner::Result::Overflow);
}

TEST(HttpHeadScannerTest, BareLineBreaksAreRefused) {
  for (const char* bytes : {"GET / HTTP/1.1\n\n", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n",
                            "GET / HTTP/1.1\r\nA: b\nX: y\r\n\r\n", "\nGET / HTTP/1.1\r\n\r\n"}) {
    HttpHeadScanner scanner;
    EXPECT_EQ(scanner.Scan(bytes), HttpHeadScanner::Result::BareLineBreak) << bytes;
  }
}

TEST(HttpRequestHeadTest, RequestLineAndHeaders) {
  const Parsed p = ParseWhole(
      "get /p?q=1\x01 HTTP/1.1\r\nHost: ex\x02.org \r\nX-Name:  Value  \r\nx-name: Later\r\n\r\n");
  ASSERT_FALSE(p.fault);
  EXPECT_EQ(p.head.method, "GET");
  EXPECT_EQ(p.head.path, "/p?q=1_");
  EXPECT_EQ(p.head.host, "ex_.org");
  EXPECT_EQ(p.head.version, 110u);
  // A repeated name: the later line counts.
  EXPECT_EQ(p.head.Find("x-name"), "Later");
  EXPECT_EQ(p.head.contentLength, -1);
  EXPECT_EQ(p.framing.kind, BodyFraming::None);
}

TEST(HttpRequestHeadTest, Versions) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"HTTP/1.1", 110}, {"HTTP/1.0", 100}, {"HTTP/2", 110}, {"HTTP/0.9", 100},
      {"HTTP/x", 100},   {"", 100},         {"HTTP/-1", 110},
  };
  for (const auto& [protocol, version] : cases) {
    const Parsed p = ParseWhole(std::string("GET / ") + protocol + "\r\nHost: h\r\n\r\n");
    EXPECT_EQ(p.head.version, version) << protocol;
  }
}

TEST(HttpRequestHeadTest, UnreadableRequestLineGivesTheEmptyRecord) {
  for (const char* bytes : {"GET http://x/ HTTP/1.1\r\n\r\n", "GET\r\n\r\n", " / HTTP/1.1\r\n\r\n"}) {
    const Parsed p = ParseWhole(bytes);
    EXPECT_FALSE(p.fault) << bytes;
    EXPECT_TRUE(p.head.method.empty()) << bytes;
    EXPECT_TRUE(p.head.path.empty()) << bytes;
  }
}

// Each framing is either read one way or refused: never guessed.
TEST(HttpRequestHeadTest, BodyFramingTable) {
  struct Case {
    std::string_view headers;
    uint32_t status;
    BodyFraming kind;
    int64_t length;
  };
  const Case cases[] = {
      {"", 0, BodyFraming::None, 0},
      {"Content-Length: 0\r\n", 0, BodyFraming::None, 0},
      {"Content-Length: 5\r\n", 0, BodyFraming::Length, 5},
      {"Content-Length:7\r\n", 0, BodyFraming::Length, 7},
      {"Transfer-Encoding: chunked\r\n", 0, BodyFraming::Chunked, 0},
      {"Transfer-Encoding: CHUNKED\r\n", 0, BodyFraming::Chunked, 0},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 5, 5\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: +5\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 0x5\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: \r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 99999999999999999999\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 9223372036854775808\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: gzip\r\n", 501, BodyFraming::None, 0},
      {"Transfer-Encoding: gzip, chunked\r\n", 501, BodyFraming::None, 0},
      {"Transfer-Encoding: identity\r\nContent-Length: 5\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: chunked, chunked\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: \r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding : chunked\r\n", 400, BodyFraming::None, 0},
      {"Content-Length\t: 5\r\n", 400, BodyFraming::None, 0},
      {"X: a\r\n folded\r\n", 400, BodyFraming::None, 0},
      {"No colon here\r\n", 400, BodyFraming::None, 0},
      {": empty name\r\n", 400, BodyFraming::None, 0},
      // Values lose spaces and tabs around them, nothing else: any other
      // control byte beside a framing value makes it unreadable.
      {"Content-Length: \t5 \t\r\n", 0, BodyFraming::Length, 5},
      {"Transfer-Encoding:\tchunked \r\n", 0, BodyFraming::Chunked, 0},
      {"Transfer-Encoding: chunked\v\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: chunked\f\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: \x01chunked\r\n", 400, BodyFraming::None, 0},
      {"Transfer-Encoding: chunked\0\r\n"sv, 400, BodyFraming::None, 0},
      {"Content-Length: \f5\v\r\n", 400, BodyFraming::None, 0},
      {"Content-Length: 5\0\r\n"sv, 400, BodyFraming::None, 0},
      {"X-Any: a\0b\r\n"sv, 400, BodyFraming::None, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseWhole(std::string("POST /u HTTP/1.1\r\nHost: h\r\n").append(c.headers) + "\r\n");
    EXPECT_EQ(p.fault.status, c.status) << c.headers;
    if (c.status == 0) {
      EXPECT_EQ(p.framing.kind, c.kind) << c.headers;
      EXPECT_EQ(p.framing.length, c.length) << c.headers;
    } else {
      EXPECT_NE(p.fault.code, 0u) << c.headers;
    }
  }
}

// RFC 9112 section 3.2: an HTTP/1.1 request names exactly one host; an
// HTTP/1.0 one may name none, never two.
TEST(HttpRequestHeadTest, HostLines) {
  const struct {
    const char* head;
    uint32_t status;
    const char* host;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0, "a"},
      {"GET / HTTP/1.1\r\n\r\n", 400, ""},
      {"GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400, ""},
      {"GET / HTTP/1.0\r\n\r\n", 0, ""},
      {"GET / HTTP/1.0\r\nHost: a\r\nHOST: b\r\n\r\n", 400, ""},
      {"GET / HTTP/2\r\n\r\n", 400, ""},
  };
  for (const auto& c : cases) {
    const Parsed p = ParseWhole(c.head);
    EXPECT_EQ(p.fault.status, c.status) << c.head;
    EXPECT_EQ(p.head.host, c.host) << c.head;
  }
}

TEST(HttpRequestHeadTest, LookUpsAndCopies) {
  Parsed p = ParseWhole("GET / HTTP/1.1\r\nHost: h\r\nAccept: a\r\nX-List: 1\r\nx-list: 2\r\n\r\n");
  ASSERT_FALSE(p.fault);
  // A copy keeps its own text: the original going away leaves it whole.
  const HttpRequestHead copy = p.head;
  p = Parsed();
  EXPECT_EQ(copy.Find("accept"), "a");
  EXPECT_EQ(copy.Find("x-list"), "2");
  EXPECT_FALSE(copy.Find("Accept").has_value());  // names are looked up lower-case
  EXPECT_EQ(copy.Count("x-list"), 2u);
  std::string all;
  copy.ForEachHeader([&](std::string_view name, std::string_view value) {
    all.append(name).append("=").append(value).append(";");
  });
  EXPECT_EQ(all, "host=h;accept=a;x-list=1;x-list=2;");
}

TEST(HttpRequestHeadTest, TransferEncodingInHttp10IsRefused) {
  const Parsed p = ParseWhole("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(p.fault.status, 400u);
}

}  // namespace
}  // namespace bh
