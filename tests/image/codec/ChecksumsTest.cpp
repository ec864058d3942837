#include "image/codec/Checksums.h"

#include <zlib.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ChecksumsTest, MatchZlibForEveryLengthAndOffset) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(300016);
  for (auto& b : data) b = uint8_t(rng());
  std::vector<uint8_t> ones(300000, 0xff);  // the worst case for the sums' range
  // Wide steps take 256 bytes and reduce the sums every 128 KiB.
  for (size_t length : {0, 1, 15, 16, 17, 31, 33, 63, 64, 127, 128, 192, 255, 256, 257, 511, 5551, 5552, 5553, 11104,
                        11105, 39999, 131071, 131072, 131073, 131328, 300000}) {
    for (size_t offset : {0, 1, 7}) {
      const uint8_t* p = data.data() + offset;
      EXPECT_EQ(Adler32(p, length), uint32_t(adler32(1, p, uInt(length)))) << length;
      EXPECT_EQ(Adler32(p, length, 0xfff0fff0u), uint32_t(adler32(0xfff0fff0u, p, uInt(length)))) << length;
      EXPECT_EQ(PngCrc32(p, length), uint32_t(crc32(0, p, uInt(length)))) << length;
    }
    if (length <= ones.size()) {
      EXPECT_EQ(Adler32(ones.data(), length, 0xfff0fff0u), uint32_t(adler32(0xfff0fff0u, ones.data(), uInt(length))));
    }
  }
}

}  // namespace
}  // namespace bh
