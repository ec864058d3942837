#include "image/codec/Inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "image/codec/Checksums.h"
#include "image/codec/CodecBuffer.h"
#include "image/codec/DeflateTables.h"
#include "image/codec/HuffmanTable.h"

namespace bh {
namespace {

// Bits are taken least significant first. A peek reads bytes beyond the end
// as zero, so it never faults; whether the bits existed is checked afterwards
// against the size in bits.
struct DeflateBitReader {
  const uint8_t* data;
  size_t size;
  size_t bitSize;
  size_t bp = 0;

  // At least 57 valid bits.
  uint64_t Peek() const {
    const size_t start = bp >> 3;
    uint64_t v = 0;
    if (start + 8 <= size) {
      std::memcpy(&v, data + start, 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    } else {
      for (size_t i = 0; i < 8 && start + i < size; ++i) v |= uint64_t(data[start + i]) << (8 * i);
    }
    return v >> (bp & 7);
  }
  uint32_t Read(unsigned n) {
    const uint32_t v = uint32_t(Peek() & ((uint64_t(1) << n) - 1));
    bp += n;
    return v;
  }
  bool Overrun() const { return bp > bitSize; }
  size_t BitsLeft() const { return bp >= bitSize ? 0 : bitSize - bp; }
};

struct FixedTables {
  HuffmanDecodeTable literal;
  HuffmanDecodeTable distance;
  FixedTables() {
    std::array<unsigned, 288> lit{};
    for (unsigned i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<unsigned, 32> dist{};
    dist.fill(5);
    literal.Build(lit.data(), lit.size(), 15);
    distance.Build(dist.data(), dist.size(), 15);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

class Inflater {
 public:
  Inflater(CodecBuffer& out, const uint8_t* in, size_t size, const DecompressSettings& settings)
      : out_(out), reader_{in, size, size * 8}, settings_(settings) {}

  unsigned Run() {
    for (;;) {
      if (reader_.BitsLeft() < 3) return 52;
      const unsigned final = reader_.Read(1);
      const unsigned type = reader_.Read(2);
      unsigned error = 0;
      switch (type) {
        case 0: error = StoredBlock(); break;
        case 1: error = CompressedBlock(Fixed().literal, Fixed().distance); break;
        case 2: error = DynamicBlock(); break;
        default: return 20;
      }
      if (error) return error;
      if (OverLimit()) return 109;
      if (final) return 0;
    }
  }

 private:
  bool OverLimit() const { return settings_.outputLimit && out_.Size() > settings_.outputLimit; }

  // Makes room for `n` more bytes, growing the way the buffer grows.
  bool Room(size_t n) {
    const size_t size = out_.Size();
    if (out_.Capacity() - size >= n) return true;
    if (!out_.Resize(size + n)) return false;
    out_.Resize(size);
    return true;
  }

  unsigned StoredBlock() {
    reader_.bp = (reader_.bp + 7) & ~size_t(7);
    const size_t pos = reader_.bp / 8;
    const uint8_t* in = reader_.data;
    // The four length bytes and at least one more byte must be there.
    if (pos >= reader_.size || reader_.size - pos < 5) return 52;
    const unsigned len = in[pos] | unsigned(in[pos + 1]) << 8;
    const unsigned nlen = in[pos + 2] | unsigned(in[pos + 3]) << 8;
    if (!settings_.skipLengthCheck && len + nlen != 65535) return 21;
    if (reader_.size - pos - 4 < len) return 23;
    if (!out_.Append(in + pos + 4, len)) return 83;
    reader_.bp = (pos + 4 + len) * 8;
    return 0;
  }

  unsigned DynamicBlock() {
    if (reader_.BitsLeft() < 14) return 49;
    const unsigned hlit = reader_.Read(5) + 257;
    const unsigned hdist = reader_.Read(5) + 1;
    const unsigned hclen = reader_.Read(4) + 4;
    if (reader_.BitsLeft() < size_t(hclen) * 3) return 50;

    std::array<unsigned, 19> clLengths{};
    for (unsigned i = 0; i < hclen; ++i) clLengths[kCodeLengthOrder[i]] = reader_.Read(3);
    if (unsigned error = codeLengthTable_.Build(clLengths.data(), clLengths.size(), 7)) return error;

    std::array<unsigned, 288 + 32> lengths{};
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
      unsigned used = 0;
      const unsigned symbol = codeLengthTable_.Decode(reader_.Peek(), used);
      reader_.bp += used;
      if (symbol <= 15) {
        lengths[i++] = symbol;
      } else if (symbol == 16) {
        if (i == 0) return 54;
        const unsigned repeat = 3 + reader_.Read(2);
        if (reader_.Overrun()) return 50;
        if (i + repeat > total) return 13;
        const unsigned previous = lengths[i - 1];
        for (unsigned k = 0; k < repeat; ++k) lengths[i++] = previous;
      } else if (symbol == 17) {
        const unsigned repeat = 3 + reader_.Read(3);
        if (reader_.Overrun()) return 50;
        if (i + repeat > total) return 14;
        for (unsigned k = 0; k < repeat; ++k) lengths[i++] = 0;
      } else if (symbol == 18) {
        const unsigned repeat = 11 + reader_.Read(7);
        if (reader_.Overrun()) return 50;
        if (i + repeat > total) return 15;
        for (unsigned k = 0; k < repeat; ++k) lengths[i++] = 0;
      } else {
        return 16;
      }
      if (reader_.Overrun()) return 50;
    }
    if (lengths[256] == 0) return 64;

    std::array<unsigned, 288> literal{};
    std::array<unsigned, 32> distance{};
    std::memcpy(literal.data(), lengths.data(), hlit * sizeof(unsigned));
    std::memcpy(distance.data(), lengths.data() + hlit, hdist * sizeof(unsigned));
    if (unsigned error = literalTable_.Build(literal.data(), literal.size(), 15)) return error;
    if (unsigned error = distanceTable_.Build(distance.data(), distance.size(), 15)) return error;
    return CompressedBlock(literalTable_, distanceTable_);
  }

  unsigned CompressedBlock(const HuffmanDecodeTable& literal, const HuffmanDecodeTable& distance) {
    size_t pos = out_.Size();
    const unsigned error = DecodeSymbols(literal, distance, pos);
    out_.Resize(pos);  // within the capacity: cannot fail
    return error;
  }

  // Works on the buffer's memory directly; `pos` is the output size.
  unsigned DecodeSymbols(const HuffmanDecodeTable& literal, const HuffmanDecodeTable& distance, size_t& pos) {
    // Room is made only for what each symbol writes, so output presized to
    // its exact final size is never reallocated.
    auto room = [&](size_t n) {
      if (out_.Capacity() - pos >= n) return true;
      out_.Resize(pos);
      return Room(n);
    };
    for (;;) {
      uint64_t bits = reader_.Peek();
      unsigned used = 0;
      const unsigned symbol = literal.Decode(bits, used);
      bits >>= used;
      size_t consumed = used;
      if (symbol < 256) {
        if (!room(1)) return 83;
        out_.Data()[pos++] = uint8_t(symbol);
        // Literals come in runs in poorly compressible data: the peek holds
        // enough bits for a second one.
        const unsigned next = literal.Decode(bits, used);
        if (next < 256 && out_.Capacity() > pos) {
          out_.Data()[pos++] = uint8_t(next);
          consumed += used;
        }
      } else if (symbol == 256) {
        reader_.bp += consumed;
        return reader_.Overrun() ? 51 : 0;
      } else if (symbol <= 285) {
        const unsigned index = symbol - 257;
        const unsigned lengthExtra = kLengthExtra[index];
        const size_t length = kLengthBase[index] + (bits & ((1u << lengthExtra) - 1));
        bits >>= lengthExtra;
        consumed += lengthExtra;
        const unsigned distanceSymbol = distance.Decode(bits, used);
        bits >>= used;
        consumed += used;
        if (distanceSymbol > 29) return distanceSymbol <= 31 ? 18 : 16;
        const unsigned distanceExtra = kDistanceExtra[distanceSymbol];
        const size_t dist = kDistanceBase[distanceSymbol] + (bits & ((1u << distanceExtra) - 1));
        consumed += distanceExtra;
        if (dist > pos) return 52;
        if (!room(length)) return 83;
        uint8_t* dst = out_.Data() + pos;
        const uint8_t* src = dst - dist;
        if (dist >= length) {
          std::memcpy(dst, src, length);
        } else if (dist == 1) {
          std::memset(dst, *src, length);
        } else {
          // The copy repeats the last `dist` bytes: copy them, then copy
          // ever longer runs of the repeated pattern, each from `src`.
          size_t done = 0;
          size_t span = dist;
          while (done < length) {
            const size_t n = std::min(span, length - done);
            std::memcpy(dst + done, src, n);
            done += n;
            span = done + dist;
          }
        }
        pos += length;
      } else {
        return 16;
      }
      reader_.bp += consumed;
      if (reader_.Overrun()) return 51;
      if (settings_.outputLimit && pos > settings_.outputLimit) return 109;
    }
  }

  CodecBuffer& out_;
  DeflateBitReader reader_;
  const DecompressSettings& settings_;
  HuffmanDecodeTable codeLengthTable_;
  HuffmanDecodeTable literalTable_;
  HuffmanDecodeTable distanceTable_;
};

}  // namespace

unsigned PngInflate(CodecBuffer& out, const uint8_t* in, size_t size, const DecompressSettings& settings) {
  // The position counts bits: the input's size in bits plus a margin must fit.
  if (size > (std::numeric_limits<size_t>::max() - 64) / 8) return 105;
  try {
    return Inflater(out, in, size, settings).Run();
  } catch (const std::bad_alloc&) {
    return 83;
  }
}

unsigned PngZlibDecompress(CodecBuffer& out, const uint8_t* in, size_t size, const DecompressSettings& settings) {
  if (size < 2) return 53;
  if ((in[0] * 256u + in[1]) % 31 != 0) return 24;
  const unsigned method = in[0] & 15;
  const unsigned windowBits = in[0] >> 4;
  if (method != 8 || windowBits > 7) return 25;
  if (in[1] & 0x20) return 26;  // preset dictionaries are not supported
  const size_t start = out.Size();
  if (unsigned error = PngInflate(out, in + 2, size - 2, settings)) return error;
  if (!settings.skipAdlerCheck) {
    if (size < 6) return 58;
    const uint32_t expected = uint32_t(in[size - 4]) << 24 | uint32_t(in[size - 3]) << 16 |
                              uint32_t(in[size - 2]) << 8 | in[size - 1];
    if (Adler32(out.Data() + start, out.Size() - start) != expected) return 58;
  }
  return 0;
}

unsigned PngZlibDecompress(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                           const DecompressSettings& settings) {
  return FillCallerBlock(out, outSize, CallerBlock::Extend,
                         [&](CodecBuffer& buffer) { return PngZlibDecompress(buffer, in, size, settings); });
}

unsigned PngZlibDecompress(std::vector<uint8_t>& out, const uint8_t* in, size_t size,
                           const DecompressSettings& settings) {
  CodecBuffer buffer;
  const unsigned error = PngZlibDecompress(buffer, in, size, settings);
  // What was decoded before an error is kept too.
  if (unsigned copyError = AppendToVector(out, buffer)) return copyError;
  return error;
}

unsigned PngZlibDecompress(std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                           const DecompressSettings& settings) {
  return PngZlibDecompress(out, in.data(), in.size(), settings);
}

}  // namespace bh
