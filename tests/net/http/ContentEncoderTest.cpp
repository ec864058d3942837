#include "net/http/ContentEncoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace bh {
namespace {

std::string Inflate(const std::string& encoded, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, windowBits), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
  stream.avail_in = static_cast<uInt>(encoded.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  for (int rounds = 0; status == Z_OK && rounds < 100000; ++rounds) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END) << "stream not complete";
  EXPECT_EQ(stream.avail_in, 0u);
  inflateEnd(&stream);
  return out;
}

std::string Unbrotli(const std::string& encoded) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t availableIn = encoded.size();
  const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(encoded.data());
  std::string out;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  for (int rounds = 0; result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && rounds < 100000; ++rounds) {
    uint8_t buffer[4096];
    size_t availableOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    result = BrotliDecoderDecompressStream(decoder, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availableOut);
  }
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  BrotliDecoderDestroyInstance(decoder);
  return out;
}

std::string Decode(ContentCoding coding, const std::string& encoded) {
  switch (coding) {
    case ContentCoding::Gzip: return Inflate(encoded, 31);
    case ContentCoding::Deflate: return Inflate(encoded, 15);
    case ContentCoding::Brotli: return Unbrotli(encoded);
    default: return encoded;
  }
}

// Text that compresses, plus bytes that do not, larger than one scratch buffer.
std::string SampleBody() {
  std::string body;
  for (int i = 0; i < 4000; ++i) body += "line " + std::to_string(i) + " of the reply body\n";
  uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1103515245u + 12345u;
    body.push_back(static_cast<char>(x >> 24));
  }
  return body;
}

TEST(ContentEncoderTest, PiecesWithFlushesDecodeToTheOriginal) {
  const std::string body = SampleBody();
  for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli}) {
    for (int level : {0, 5, -1}) {
      ContentEncoder encoder;
      encoder.SetKind(coding, level);
      std::string encoded;
      size_t at = 0;
      std::string flushedSoFar;
      for (size_t piece : {0u, 10u, 3000u, 50000u, 100000u}) {
        const std::string_view part = std::string_view(body).substr(at, piece);
        at += part.size();
        encoded += encoder.Encode(part, EncodeEnd::More, EncodeFlush::Yes);
      }
      encoded += encoder.Encode(std::string_view(body).substr(at), EncodeEnd::Finish, EncodeFlush::No);
      EXPECT_EQ(Decode(coding, encoded), body) << ContentCodingName(coding) << " level " << level;
    }
  }
}

TEST(ContentEncoderTest, EmptyFinishEndsTheStreamAndNoneCopies) {
  for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli}) {
    ContentEncoder encoder;
    encoder.SetKind(coding, 7);
    std::string encoded = encoder.Encode("abc", EncodeEnd::More, EncodeFlush::No);
    encoded += encoder.Encode("", EncodeEnd::Finish, EncodeFlush::No);
    EXPECT_EQ(Decode(coding, encoded), "abc") << ContentCodingName(coding);
    // A second SetKind starts a fresh stream.
    encoder.SetKind(coding, 1);
    EXPECT_EQ(Decode(coding, encoder.Encode("xyz", EncodeEnd::Finish, EncodeFlush::No)), "xyz");
  }
  ContentEncoder none;
  EXPECT_EQ(EncodeBody(none, "plain", EncodeEnd::More, EncodeFlush::No), "plain");
  EXPECT_EQ(EncodeBody(none, "", EncodeEnd::Finish, EncodeFlush::No), "");
}

}  // namespace
}  // namespace bh
