#include <zlib.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ZlibStream.h"

namespace bh {
namespace {

constexpr uint32_t kBlock = 16384;

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// A complete gzip member with its trailer, as another program writes it.
std::string GzipMember(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ZlibStreamTest, NothingWrittenLeavesNothing) {
  MemoryStream sink;
  {
    ZlibStream zlib(sink);
    zlib.Flush();
  }
  EXPECT_EQ(sink.Buffer(), "");
}

TEST(ZlibStreamTest, RoundTripWithoutTrailer) {
  const std::string data = Pattern(700000) + std::string(300000, 'z');
  MemoryStream sink;
  {
    ZlibStream zlib(sink);
    zlib.Write(data.substr(0, 100));
    zlib.Write(data.substr(100));  // passes the pending limit: compressed at once
    zlib.Deflate(true);
    zlib.Flush();
  }
  ASSERT_GT(sink.Buffer().size(), 10u);
  EXPECT_EQ(sink.Buffer().substr(0, 2), "\x1f\x8b");
  ZlibStream reader(sink);
  EXPECT_EQ(reader.Read(5, false), data.substr(0, 5));
  EXPECT_EQ(reader.ReadAll(), data.substr(5));
  EXPECT_THROW(reader.Read(1, false), IStrm::EndException);
  EXPECT_EQ(reader.GetReadableBytes(), 0u);
}

TEST(ZlibStreamTest, ForeignMemberAndTrailingBytes) {
  const std::string data = Pattern(5000);
  MemoryStream whole(GzipMember(data));
  ZlibStream reader(whole);
  EXPECT_EQ(reader.ReadAll(), data);

  MemoryStream extra(GzipMember(data) + "junk");
  ZlibStream damaged(extra);
  EXPECT_THROW(damaged.ReadAll(), GZException);

  MemoryStream garbage(std::string(100, 'x'));
  ZlibStream notGzip(garbage);
  EXPECT_THROW(notGzip.ReadAll(), GZException);
}

TEST(StreamSHA1HashVerifierTest, BlockSizes) {
  MemoryStream sink;
  StreamSHA1HashVerifier verifier(sink, "settings", kBlock);
  verifier.Write(std::string(10, 'a'));
  EXPECT_EQ(sink.Buffer().size(), 0u);
  verifier.Flush();
  EXPECT_EQ(sink.Buffer().size(), 4u + 10u + 20u);
  EXPECT_EQ(sink.Buffer().substr(0, 4), std::string("\x0a\x00\x00\x00", 4));

  MemoryStream big;
  StreamSHA1HashVerifier bigVerifier(big, "settings", kBlock);
  bigVerifier.Write(std::string(20000, 'b'));
  EXPECT_EQ(big.Buffer().size(), 20024u);

  // One byte short of the block size stays pending; reaching it sends.
  MemoryStream edge;
  StreamSHA1HashVerifier edgeVerifier(edge, "x", kBlock);
  edgeVerifier.Write(std::string(kBlock - 1, 'c'));
  EXPECT_EQ(edge.Buffer().size(), 0u);
  edgeVerifier.Write("d");
  EXPECT_EQ(edge.Buffer().size(), 4u + kBlock + 20u);
  edgeVerifier.Flush();  // nothing pending: no empty block
  EXPECT_EQ(edge.Buffer().size(), 4u + kBlock + 20u);
}

std::string VerifiedBlocks(const std::string& data, const char* name) {
  MemoryStream sink;
  StreamSHA1HashVerifier verifier(sink, name, kBlock);
  for (size_t pos = 0; pos < data.size(); pos += 5000) verifier.Write(data.substr(pos, 5000));
  verifier.Flush();
  return sink.Buffer();
}

TEST(StreamSHA1HashVerifierTest, ReadsBackAndStopsCleanly) {
  const std::string data = Pattern(50000);
  MemoryStream stream(VerifiedBlocks(data, "stats"));
  StreamSHA1HashVerifier reader(stream, "stats", kBlock);
  EXPECT_EQ(reader.Read(3, false), data.substr(0, 3));
  EXPECT_EQ(reader.GetReadableBytes(), stream.GetReadableBytes() + 20000 - 3);
  EXPECT_EQ(reader.ReadAll(), data.substr(3));
  EXPECT_EQ(reader.ReadAll(), "");
  EXPECT_THROW(reader.Read(1, false), IStrm::EndException);
}

TEST(StreamSHA1HashVerifierTest, DamageIsDetected) {
  const std::string data = Pattern(3000);
  const std::string good = VerifiedBlocks(data, "stats");
  // A flipped byte in the data, in the digest.
  for (size_t at : {size_t{4}, size_t{1000}, good.size() - 1}) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    MemoryStream stream(bad);
    StreamSHA1HashVerifier reader(stream, "stats", kBlock);
    EXPECT_THROW(reader.ReadAll(), StreamSHA1HashVerifier::StreamHashFailException) << at;
  }
  // Another name.
  MemoryStream renamed(good);
  StreamSHA1HashVerifier wrongName(renamed, "other", kBlock);
  EXPECT_THROW(wrongName.ReadAll(), StreamSHA1HashVerifier::StreamHashFailException);
  // Cut inside a block.
  MemoryStream cut(good.substr(0, good.size() - 5));
  StreamSHA1HashVerifier cutReader(cut, "stats", kBlock);
  EXPECT_THROW(cutReader.ReadAll(), IStrm::EndException);
}

TEST(ScramblingStreamTest, SaltsDifferAndReadBack) {
  const std::string data = Pattern(1000);
  MemoryStream first;
  MemoryStream second;
  {
    ScramblingStream a(first, "");
    ScramblingStream b(second, "");
    a.Write(data.substr(0, 1));
    a.Write(data.substr(1));
    b.Write(data);
  }
  ASSERT_EQ(first.Buffer().size(), data.size() + 10);
  ASSERT_EQ(second.Buffer().size(), data.size() + 10);
  EXPECT_NE(first.Buffer(), second.Buffer());
  EXPECT_EQ(first.Buffer().find(data.substr(0, 32)), std::string::npos);

  ScramblingStream reader(first, "");
  EXPECT_EQ(reader.GetReadableBytes(), data.size());
  EXPECT_EQ(reader.Read(10, false), data.substr(0, 10));
  EXPECT_EQ(reader.GetReadableBytes(), data.size() - 10);
  EXPECT_EQ(reader.ReadAll(), data.substr(10));

  ScramblingStream otherKey(second, "key");
  EXPECT_NE(otherKey.ReadAll(), data);
}

TEST(ScramblingStreamTest, NeverWrittenWritesNothingAndShortSaltFails) {
  MemoryStream sink;
  {
    ScramblingStream idle(sink, "");
    idle.Flush();
  }
  EXPECT_EQ(sink.Buffer(), "");
  MemoryStream shortStream(std::string(9, 'x'));
  ScramblingStream reader(shortStream, "");
  EXPECT_THROW(reader.Read(1, true), IStrm::EndException);
}

// The chain the settings stores use: values over gzip over verified blocks
// over scrambling over the medium, and back.
TEST(StreamChainTest, SettingsChainRoundTrip) {
  const std::string data = Pattern(40000) + std::string(40000, 'q');
  MemoryStream medium;
  {
    ScramblingStream scrambler(medium, "");
    StreamSHA1HashVerifier verifier(scrambler, "store", kBlock);
    ZlibStream zlib(verifier);
    zlib.Write(data);
    zlib.Deflate(true);
    verifier.Flush();
  }
  const std::string stored = medium.Buffer();
  {
    MemoryStream copy(stored);
    ScramblingStream scrambler(copy, "");
    StreamSHA1HashVerifier verifier(scrambler, "store", kBlock);
    ZlibStream zlib(verifier);
    EXPECT_EQ(zlib.ReadAll(), data);
  }
  {
    std::string bad = stored;
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x40);
    MemoryStream copy(bad);
    ScramblingStream scrambler(copy, "");
    StreamSHA1HashVerifier verifier(scrambler, "store", kBlock);
    ZlibStream zlib(verifier);
    EXPECT_THROW(zlib.ReadAll(), StreamSHA1HashVerifier::StreamHashFailException);
  }
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// The counted form of a stream: a filter keeps its next stream alive.
TEST(StreamFormsTest, FilterHoldsACountedNextStream) {
  auto* medium = new RefCounted<MemoryStream>();
  InterfacePtr<IStrm> owner(static_cast<IStrm*>(medium));
  EXPECT_EQ(medium->DebugRefCount(), 1);
  auto* filter = new RefCounted<StreamSHA1HashVerifier>(*medium, "n", kBlock);
  InterfacePtr<IStrm> top(static_cast<IStrm*>(filter));
  EXPECT_EQ(medium->DebugRefCount(), 2);
  owner = nullptr;
  top->Write("data");
  top->Flush();
  EXPECT_EQ(medium->GetReadableBytes(), 4u + 4u + 20u);
  top = nullptr;  // frees the filter and, with it, the medium
}

}  // namespace
}  // namespace bh
