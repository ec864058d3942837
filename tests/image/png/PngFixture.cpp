#include "tests/image/png/PngFixture.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace bh::test {

static void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

static void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

Bytes ChunkBytes(const Chunk& chunk, bool corruptCrc) {
  const size_t length = chunk.data.size();
  Bytes b(length + 12);
  Set32(b.data(), uint32_t(length));
  for (size_t i = 0; i < 4 && i < chunk.type.size(); ++i) b[4 + i] = uint8_t(chunk.type[i]);
  for (size_t i = 0; i < length; ++i) b[8 + i] = chunk.data[i];
  uLong crc = crc32(0, b.data() + 4, uInt(length + 4));
  if (corruptCrc) crc ^= 1;
  Set32(b.data() + 8 + length, uint32_t(crc));
  return b;
}

Chunk Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace) {
  Chunk c{"IHDR", {}};
  Put32(c.data, width);
  Put32(c.data, height);
  c.data.insert(c.data.end(), {depth, colorType, 0, 0, interlace});
  return c;
}

Chunk Idat(const Bytes& scanlines, int level) {
  uLongf size = compressBound(uLong(scanlines.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, scanlines.data(), uLong(scanlines.size()), level), Z_OK);
  out.resize(size);
  return {"IDAT", out};
}

Bytes PlainScanlines(const Bytes& raw, uint32_t width, uint32_t height, unsigned bpp) {
  const size_t line = (size_t(width) * bpp + 7) / 8;
  Bytes out;
  size_t bit = 0;
  for (uint32_t y = 0; y < height; ++y) {
    out.push_back(0);
    Bytes row(line, 0);
    for (size_t x = 0; x < size_t(width) * bpp; ++x, ++bit) {
      if (raw[bit / 8] & (0x80 >> (bit % 8))) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes Png(const std::vector<Chunk>& chunks) {
  Bytes b = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const Chunk& c : chunks) {
    const Bytes cb = ChunkBytes(c);
    b.insert(b.end(), cb.begin(), cb.end());
  }
  return b;
}

}  // namespace bh::test
