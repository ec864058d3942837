#include "net/http/ChunkedBodyDecoder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct Outcome {
  ChunkedBodyDecoder::Result result;
  std::string data;
  std::string rest;
  NetErrorCode code = 0;
  std::map<std::string, std::string> trailers;
};

// Feeds `bytes` in pieces of `step` bytes.
Outcome Decode(const std::string& bytes, size_t step) {
  ChunkedBodyDecoder decoder;
  Outcome outcome{ChunkedBodyDecoder::Result::NeedMore, {}, {}, 0, {}};
  for (size_t at = 0; at < bytes.size(); at += step) {
    std::string_view piece = std::string_view(bytes).substr(at, step);
    outcome.result = decoder.Decode(piece, [&](std::string_view d) {
      outcome.data += d;
      return true;
    });
    if (outcome.result != ChunkedBodyDecoder::Result::NeedMore) {
      outcome.rest = std::string(piece) + bytes.substr(std::min(bytes.size(), at + step));
      break;
    }
  }
  outcome.code = decoder.Code();
  outcome.trailers = decoder.TakeTrailers();
  return outcome;
}

TEST(ChunkedBodyDecoderTest, WholeBodiesInAnySplit) {
  const std::string body = "5;name=value\r\nhello\r\n10\r\n0123456789abcdef\r\n0\r\nX-Sum: 12 \r\n\r\nGET";
  for (size_t step : {1u, 2u, 3u, 7u, 1000u}) {
    const Outcome o = Decode(body, step);
    ASSERT_EQ(o.result, ChunkedBodyDecoder::Result::Done) << step;
    EXPECT_EQ(o.data, "hello0123456789abcdef") << step;
    EXPECT_EQ(o.rest, "GET") << step;
    EXPECT_EQ(o.trailers, (std::map<std::string, std::string>{{"x-sum", "12"}})) << step;
  }
  const Outcome empty = Decode("0\r\n\r\n", 1);
  EXPECT_EQ(empty.result, ChunkedBodyDecoder::Result::Done);
  EXPECT_TRUE(empty.trailers.empty());
}

TEST(ChunkedBodyDecoderTest, MalformedFramingsAreRefused) {
  const char* cases[] = {
      "00\r\n\r\n",                      // zero written other than "0"
      "zz\r\nhello\r\n0\r\n\r\n",        // not hexadecimal
      " 5\r\nhello\r\n0\r\n\r\n",        // blank before the size
      "5 x\r\nhello\r\n0\r\n\r\n",       // junk after the size
      "-5\r\nhello\r\n0\r\n\r\n",
      "\r\nhello\r\n0\r\n\r\n",          // empty size line
      "5\nhello\r\n0\r\n\r\n",           // bare LF ends the size line
      "5;a\nb\r\nhello\r\n0\r\n\r\n",    // bare LF in an extension
      "5;a\rb\r\nhello\r\n0\r\n\r\n",    // bare CR in an extension
      "5\r\nhelloX\r\n0\r\n\r\n",        // data longer than its size
      "5\r\nhello\n0\r\n\r\n",           // LF without CR after the data
      "11111111111111111\r\n",           // 17 digits
      "0\r\nX : y\r\n\r\n",              // blank before a trailer colon
      "0\r\nno colon\r\n\r\n",
      "0\r\nX: y\nZ: w\r\n\r\n",         // bare LF in a trailer
  };
  for (const char* bytes : cases) {
    for (size_t step : {1u, 1000u}) {
      const Outcome o = Decode(bytes, step);
      EXPECT_EQ(o.result, ChunkedBodyDecoder::Result::Error) << bytes << " step " << step;
      EXPECT_EQ(o.code, neterr::kHttpChunkedEncodingError) << bytes;
    }
  }
}

TEST(ChunkedBodyDecoderTest, LineLimits) {
  std::string longLine(ChunkedBodyDecoder::kMaxSizeLine, ';');
  longLine[0] = '5';
  const Outcome atLimit = Decode(longLine + "\r\nhello\r\n0\r\n\r\n", 100);
  EXPECT_EQ(atLimit.result, ChunkedBodyDecoder::Result::Done);
  const Outcome overLimit = Decode(longLine + ";\r\nhello\r\n0\r\n\r\n", 100);
  EXPECT_EQ(overLimit.result, ChunkedBodyDecoder::Result::Error);
  EXPECT_EQ(overLimit.code, neterr::kHttpChunkedEncodingError);

  // Trailer lines may add up to 65535 bytes with their line ends.
  std::string trailer = "0\r\n";
  std::string fits = "X: " + std::string(ChunkedBodyDecoder::kMaxTrailerBytes - 5, 'v') + "\r\n";
  const Outcome fit = Decode(trailer + fits + "\r\n", 4096);
  EXPECT_EQ(fit.result, ChunkedBodyDecoder::Result::Done);
  std::string tooMuch = "X: " + std::string(ChunkedBodyDecoder::kMaxTrailerBytes - 4, 'v') + "\r\n";
  const Outcome over = Decode(trailer + tooMuch + "\r\n", 4096);
  EXPECT_EQ(over.result, ChunkedBodyDecoder::Result::Error);
  EXPECT_EQ(over.code, neterr::kHttpRequestHeaderOverflow);
}

}  // namespace
}  // namespace bh
