#include "net/http/HttpReplyWriter.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "net/http/CompressionTable.h"
#include "net/http/HttpServerSettings.h"

namespace bh {
namespace {

class HttpReplyWriterTest : public ::testing::Test {
 protected:
  HttpReplyWriterTest() {
    settings.enabled = settings.brEnabled = settings.gzipEnabled = settings.deflateEnabled = 1;
    table.Rebuild(settings);
    facts.acceptedCodings = &accepted;
    facts.table = &table;
    facts.compression = &settings;
  }

  static HttpReplyHead Head(uint32_t status, int64_t length, const char* type = "text/html") {
    HttpReplyHead head;
    head.status = status;
    head.contentLength = length;
    head.headers["Content-Type"] = type;
    return head;
  }

  CompressionSettings settings;
  CompressionTable table;
  std::set<std::string> accepted;
  ReplyRequestFacts facts;
  HttpReplyWriter writer;
};

std::string Gunzip(const std::string& encoded) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
  stream.avail_in = static_cast<uInt>(encoded.size());
  std::string out(1 << 20, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST_F(HttpReplyWriterTest, KnownLengthPlain) {
  const std::string out = writer.Start(Head(200, 5, "image/png"), "hello", facts);
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: image/png\r\n\r\nhello");
  EXPECT_EQ(writer.Remaining(), 0);
  EXPECT_FALSE(writer.CloseAfterReply());
}

// A large first piece may be kept apart from the head; the bytes are the
// same as the head and body together.
TEST_F(HttpReplyWriterTest, ALargeBodyCanStayApartFromTheHead) {
  const std::string body(HttpReplyWriter::kSeparateBodyBytes, 'b');
  HttpReplyWriter together;
  const std::string whole = together.Start(Head(200, int64_t(body.size()), "image/png"), body, facts);
  std::string separate;
  const std::string head = writer.Start(Head(200, int64_t(body.size()), "image/png"), body, facts, separate);
  EXPECT_EQ(separate, body);
  EXPECT_EQ(head + separate, whole);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  // A smaller piece stays behind the head.
  HttpReplyWriter small;
  EXPECT_EQ(small.Start(Head(200, 5, "image/png"), "hello", facts, separate),
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: image/png\r\n\r\nhello");
  EXPECT_TRUE(separate.empty());
}

TEST_F(HttpReplyWriterTest, ShortBodiesStayPlainLongOnesAreCompressed) {
  accepted = {"gzip"};
  const std::string small(50, 'a');
  EXPECT_EQ(writer.Start(Head(200, 50), small, facts),
            "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nContent-Type: text/html\r\n\r\n" + small);

  HttpReplyWriter big;
  const std::string body(100, 'a');
  HttpReplyHead head = Head(200, 100);
  head.headers["content-length"] = "100";  // the handler's own length must not survive
  const std::string out = big.Start(head, body, facts);
  const size_t end = out.find("\r\n\r\n");
  const std::string headText = out.substr(0, end);
  EXPECT_NE(headText.find("Content-Encoding: gzip"), std::string::npos);
  EXPECT_NE(headText.find("Vary: Accept-Encoding"), std::string::npos);
  EXPECT_EQ(headText.find("content-length"), std::string::npos);
  const std::string encoded = out.substr(end + 4);
  EXPECT_NE(headText.find("Content-Length: " + std::to_string(encoded.size())), std::string::npos);
  EXPECT_EQ(Gunzip(encoded), body);
}

TEST_F(HttpReplyWriterTest, CompressionForbiddenAndStatusesWithoutCompression) {
  accepted = {"gzip", "br"};
  HttpReplyHead forbidden = Head(200, 200);
  forbidden.compression = ReplyCompression::Forbidden;
  forbidden.headers["Content-Encoding"] = "gzip";
  std::string out = writer.Start(forbidden, std::string(200, 'x'), facts);
  EXPECT_EQ(out.find("Content-Encoding"), std::string::npos);
  EXPECT_NE(out.find("Content-Length: 200"), std::string::npos);

  // A body the handler coded itself keeps the coding it names.
  HttpReplyWriter relayed;
  HttpReplyHead precoded = Head(200, 200);
  precoded.compression = ReplyCompression::Precoded;
  precoded.headers["Content-Encoding"] = "gzip";
  out = relayed.Start(precoded, std::string(200, 'x'), facts);
  EXPECT_NE(out.find("Content-Encoding: gzip\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Vary"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 200), std::string(200, 'x'));

  HttpReplyWriter partial;
  out = partial.Start(Head(206, 200), std::string(200, 'x'), facts);
  EXPECT_EQ(out.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(out.find("Vary"), std::string::npos);

  HttpReplyWriter notModified;
  HttpReplyHead head304 = Head(304, 200);
  out = notModified.Start(head304, std::string(200, 'x'), facts);
  EXPECT_EQ(out, "HTTP/1.1 304 Not Modified\r\nContent-Type: text/html\r\n\r\n");
  EXPECT_EQ(notModified.Remaining(), 0);
  std::string excess;
  EXPECT_EQ(notModified.Write("more", excess), "");
}

TEST_F(HttpReplyWriterTest, ChunkedReplyWithTrailersAndCoalescedPieces) {
  HttpReplyHead head = Head(200, -1, "image/png");
  head.headers["Content-Length"] = "3";  // never beside chunked framing
  std::string out = writer.Start(head, "abc", facts);
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
  std::string excess;
  EXPECT_EQ(writer.Write(std::string(16, 'd'), excess), "10\r\ndddddddddddddddd\r\n");
  EXPECT_EQ(writer.Write("", excess), "");
  EXPECT_EQ(writer.End({{"X-Sum", "7"}, {"X-Bad", "a\r\nb"}}), "0\r\nX-Sum: 7\r\n\r\n");
  EXPECT_EQ(writer.Remaining(), 0);
  EXPECT_EQ(writer.End({}), "");
}

TEST_F(HttpReplyWriterTest, UnknownLengthClosesForHttp10AndOnRequest) {
  facts.requestVersion = 100;
  facts.closeAfterReply = true;
  std::string out = writer.Start(Head(200, -1, "image/png"), "abc", facts);
  EXPECT_EQ(out, "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\nabc");
  EXPECT_TRUE(writer.CloseAfterReply());

  HttpReplyWriter closing;
  facts.requestVersion = 110;
  facts.closeAfterReply = false;
  HttpReplyHead head = Head(200, -1, "image/png");
  head.headers["Connection"] = "CLOSE";
  out = closing.Start(head, "abc", facts);
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: image/png\r\n\r\nabc");
  EXPECT_TRUE(closing.CloseAfterReply());
  EXPECT_FALSE(closing.Chunked());

  HttpReplyWriter keepAlive10;
  facts.requestVersion = 100;
  out = keepAlive10.Start(Head(200, 2, "image/png"), "ab", facts);
  EXPECT_NE(out.find("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n"), std::string::npos);
}

TEST_F(HttpReplyWriterTest, LengthLineMatchesTheFraming) {
  HttpReplyHead head = Head(200, 3, "image/png");
  head.headers["content-length"] = "1";
  EXPECT_EQ(writer.Start(head, "abc", facts),
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: image/png\r\n\r\nabc");
}

TEST_F(HttpReplyWriterTest, KnownLengthCutsAndReturnsExcess) {
  std::string out = writer.Start(Head(200, 4, "image/png"), "abcdef", facts);
  EXPECT_EQ(out.substr(out.size() - 4), "abcd");
  EXPECT_EQ(writer.Remaining(), 0);

  HttpReplyWriter pieces;
  pieces.Start(Head(200, 4, "image/png"), "ab", facts);
  std::string excess;
  EXPECT_EQ(pieces.Write("cdef", excess), "cd");
  EXPECT_EQ(excess, "ef");
  EXPECT_EQ(pieces.Remaining(), 0);
}

TEST_F(HttpReplyWriterTest, HeadRequestSendsNoBody) {
  facts.headRequest = true;
  const std::string out = writer.Start(Head(200, 5, "image/png"), "hello", facts);
  EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: image/png\r\n\r\n");
  std::string excess;
  EXPECT_EQ(writer.Write("more", excess), "");
  EXPECT_TRUE(excess.empty());
}

TEST_F(HttpReplyWriterTest, CompressedStreamOfUnknownLength) {
  accepted = {"gzip", "deflate"};
  std::string out = writer.Start(Head(200, -1, "text/plain"), "first piece ", facts);
  EXPECT_EQ(writer.Coding(), ContentCoding::Gzip);
  std::string excess;
  out += writer.Write("second piece", excess);
  out += writer.End({});
  const size_t end = out.find("\r\n\r\n");
  EXPECT_NE(out.substr(0, end).find("Transfer-Encoding: chunked"), std::string::npos);
  // Undo the chunk framing.
  std::string body = out.substr(end + 4), encoded;
  for (int guard = 0; guard < 100 && !body.empty(); ++guard) {
    const size_t lineEnd = body.find("\r\n");
    const size_t size = std::stoul(body.substr(0, lineEnd), nullptr, 16);
    if (size == 0) break;
    encoded += body.substr(lineEnd + 2, size);
    body.erase(0, lineEnd + 2 + size + 2);
  }
  EXPECT_EQ(Gunzip(encoded), "first piece second piece");
}

}  // namespace
}  // namespace bh
