#include "files/stream/MemoryStream.h"

#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MemoryStreamTest, ReadRules) {
  MemoryStream stream;
  stream.Write("0123456789");
  EXPECT_EQ(stream.GetReadableBytes(), 10u);
  EXPECT_EQ(stream.Read(4, false), "0123");
  EXPECT_EQ(stream.GetReadableBytes(), 6u);
  EXPECT_THROW(stream.Read(7, false), IStrm::EndException);
  EXPECT_EQ(stream.GetReadableBytes(), 6u);  // a refused read leaves the buffer alone
  EXPECT_EQ(stream.Read(10, true), "456789");
  EXPECT_THROW(stream.Read(1, false), IStrm::EndException);
  EXPECT_EQ(stream.Read(0, false), "");
  stream.Write("ab");
  EXPECT_EQ(stream.ReadAll(), "ab");
  EXPECT_EQ(stream.ReadAll(), "");
}

TEST(MemoryStreamTest, CastAndNumbers) {
  MemoryStream stream;
  EXPECT_EQ(stream.Cast(IStrm::kId), static_cast<IStrm*>(&stream));
  EXPECT_NE(stream.Cast(IObj::kId), nullptr);
  EXPECT_EQ(stream.Cast(0x1234), nullptr);

  stream.Write(std::string("\x03\x00\x00\x00\x00\x00\x00\x00" "abc", 11));
  EXPECT_EQ(ReadStrmString(stream), "abc");
  stream.Write(std::string("\x05\x00\x00\x00\x00\x00\x00\x00" "ab", 10));
  EXPECT_THROW(ReadStrmString(stream), IStrm::EndException);
  stream.Write(std::string("\x01\x02\x03\x04\x05\x06\x07\x88", 8));
  EXPECT_EQ(ReadStrmUInt64(stream), 0x8807060504030201u);
}

}  // namespace
}  // namespace bh
