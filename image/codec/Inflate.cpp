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

// The table the fast loop decodes with: one 32-bit entry per lookup that
// carries the symbol's meaning ready for use, so a literal or a whole
// length/distance pair costs few dependent loads. Root tables are wider than
// the validating table's (11 bits for literals/lengths, 8 for distances).
//   bits 0-7   code length plus extra bits (what the entry consumes)
//   bits 8-11  code length; in a pointer entry, the bits of its subtable
//   bits 12-14 kind
//   bits 16-31 literal byte, length or distance base, or subtable start
enum InflateEntryKind : uint32_t {
  kInflateLiteral = 0,
  kInflateMatch = 1,  // a length, or in the distance table a distance
  kInflateEnd = 2,
  kInflateSubtable = 3,
  kInflateBadSymbol = 4,    // error 16
  kInflateBadDistance = 5,  // distance symbol 30 or 31: error 18
};

constexpr uint32_t InflateEntry(InflateEntryKind kind, unsigned codeBits, unsigned extra, unsigned value) {
  return uint32_t(codeBits + extra) | uint32_t(codeBits) << 8 | uint32_t(kind) << 12 | uint32_t(value) << 16;
}
inline unsigned EntryKind(uint32_t e) { return (e >> 12) & 7; }
inline unsigned EntryTotal(uint32_t e) { return e & 0xff; }
inline unsigned EntryCodeBits(uint32_t e) { return (e >> 8) & 15; }
inline unsigned EntryValue(uint32_t e) { return e >> 16; }

constexpr unsigned kLiteralRootBits = 11;
constexpr unsigned kDistanceRootBits = 8;

uint32_t LiteralEntry(unsigned symbol, unsigned length) {
  if (symbol < 256) return InflateEntry(kInflateLiteral, length, 0, symbol);
  if (symbol == 256) return InflateEntry(kInflateEnd, length, 0, 0);
  if (symbol <= 285) {
    return InflateEntry(kInflateMatch, length, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
  }
  return InflateEntry(kInflateBadSymbol, length, 0, 0);
}

uint32_t DistanceEntry(unsigned symbol, unsigned length) {
  if (symbol < 30) return InflateEntry(kInflateMatch, length, kDistanceExtra[symbol], kDistanceBase[symbol]);
  return InflateEntry(kInflateBadDistance, length, 0, 0);
}

// Fills `table` from code lengths that already passed HuffmanDecodeTable's
// checks: a complete prefix code, or one of at most one symbol whose unused
// entries stay bad symbols.
void BuildInflateTable(std::vector<uint32_t>& table, const unsigned* lengths, size_t count, unsigned rootBits,
                       uint32_t (*entry)(unsigned, unsigned)) {
  const unsigned rootSize = 1u << rootBits;
  std::array<uint32_t, 288> codes{};
  CanonicalCodes(lengths, count, 15, codes.data());
  std::array<uint8_t, 2048> longest{};
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] <= rootBits) continue;
    codes[i] = ReverseBits(codes[i], lengths[i]);
    uint8_t& l = longest[codes[i] & (rootSize - 1)];
    l = uint8_t(std::max<unsigned>(l, lengths[i]));
  }
  size_t size = rootSize;
  for (unsigned slot = 0; slot < rootSize; ++slot) {
    if (longest[slot]) size += size_t(1) << (longest[slot] - rootBits);
  }
  table.assign(size, InflateEntry(kInflateBadSymbol, 1, 0, 0));
  size_t next = rootSize;
  for (unsigned slot = 0; slot < rootSize; ++slot) {
    if (!longest[slot]) continue;
    table[slot] = InflateEntry(kInflateSubtable, longest[slot] - rootBits, 0, unsigned(next));
    next += size_t(1) << (longest[slot] - rootBits);
  }
  for (size_t i = 0; i < count; ++i) {
    const unsigned l = lengths[i];
    if (l == 0) continue;
    const uint32_t e = entry(unsigned(i), l);
    if (l <= rootBits) {
      const unsigned reversed = ReverseBits(codes[i], l);
      for (unsigned j = reversed; j < rootSize; j += 1u << l) table[j] = e;
    } else {
      const uint32_t pointer = table[codes[i] & (rootSize - 1)];
      const unsigned subBits = EntryCodeBits(pointer);
      const unsigned start = EntryValue(pointer);
      const unsigned rest = codes[i] >> rootBits;
      for (unsigned j = rest; j < (1u << subBits); j += 1u << (l - rootBits)) table[start + j] = e;
    }
  }
}

inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t v[16];
  std::memcpy(v, src, 16);
  std::memcpy(dst, v, 16);
}

struct FixedTables {
  HuffmanDecodeTable literal;
  HuffmanDecodeTable distance;
  std::vector<uint32_t> fastLiteral;
  std::vector<uint32_t> fastDistance;
  FixedTables() {
    std::array<unsigned, 288> lit{};
    for (unsigned i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<unsigned, 32> dist{};
    dist.fill(5);
    literal.Build(lit.data(), lit.size(), 15);
    distance.Build(dist.data(), dist.size(), 15);
    BuildInflateTable(fastLiteral, lit.data(), lit.size(), kLiteralRootBits, LiteralEntry);
    BuildInflateTable(fastDistance, dist.data(), dist.size(), kDistanceRootBits, DistanceEntry);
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
        case 1: error = CompressedBlock(Fixed().literal, Fixed().distance, Fixed().fastLiteral, Fixed().fastDistance); break;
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
    BuildInflateTable(fastLiteral_, literal.data(), literal.size(), kLiteralRootBits, LiteralEntry);
    BuildInflateTable(fastDistance_, distance.data(), distance.size(), kDistanceRootBits, DistanceEntry);
    return CompressedBlock(literalTable_, distanceTable_, fastLiteral_, fastDistance_);
  }

  unsigned CompressedBlock(const HuffmanDecodeTable& literal, const HuffmanDecodeTable& distance,
                           const std::vector<uint32_t>& fastLiteral, const std::vector<uint32_t>& fastDistance) {
    size_t pos = out_.Size();
    unsigned error = kInflateGoOn;
    // The fast loop runs while input and output room are plentiful; one
    // symbol at a time through the careful loop gets past every edge
    // (output growth, the end of the input, the output limit) with the exact
    // errors and output, after which the fast loop may take over again.
    while (error == kInflateGoOn) {
      error = DecodeFast(fastLiteral.data(), fastDistance.data(), pos);
      if (error == kInflateGoOn) error = DecodeSymbol(literal, distance, pos);
    }
    out_.Resize(pos);  // within the capacity: cannot fail
    return error;
  }

  // Past the fast loop's margins: 8 bytes of input for one word load, room
  // for the longest match plus the overshoot of word copies, and the longest
  // match below the output limit so that the limit check cannot fire.
  static constexpr unsigned kInflateGoOn = ~0u;
  static constexpr size_t kCopySlack = 32;

  unsigned DecodeFast(const uint32_t* literal, const uint32_t* distance, size_t& pos) {
    const uint8_t* data = reader_.data;
    if (reader_.size < 8 || out_.Capacity() < kMaxMatch + kCopySlack) return kInflateGoOn;
    const size_t lastByte = reader_.size - 8;
    size_t outLast = out_.Capacity() - kMaxMatch - kCopySlack;
    if (settings_.outputLimit) {
      if (settings_.outputLimit < kMaxMatch) return kInflateGoOn;
      outLast = std::min(outLast, settings_.outputLimit - kMaxMatch);
    }
    uint8_t* const base = out_.Data();
    const size_t startByte = reader_.bp >> 3;
    if (startByte > lastByte || pos > outLast) return kInflateGoOn;
    // A 64-bit bit buffer: `have` bits are counted, the ones above them are
    // the next input bits from `in` on, so that each refill ORs the same bits
    // again and takes whole bytes without a branch.
    const uint8_t* in = data + startByte;
    const uint8_t* const lastIn = data + lastByte;
    uint64_t bitbuf = 0;
    unsigned have = 0;
    auto refill = [&] {
      bitbuf |= LoadLittle64(in) << have;
      in += (63 - have) >> 3;
      have |= 56;
    };
    auto consume = [&](unsigned n) {
      bitbuf >>= n;
      have -= n;
    };
    refill();
    consume(unsigned(reader_.bp & 7));
    unsigned result = kInflateGoOn;
    while (in <= lastIn && pos <= outLast) {
      // 56 bits or more: enough for a length, a distance and their extra
      // bits, or for three literals.
      refill();
      uint32_t e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
      if (EntryKind(e) == kInflateLiteral) {
        base[pos++] = uint8_t(EntryValue(e));
        consume(EntryTotal(e));
        e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
        if (EntryKind(e) != kInflateLiteral) continue;
        base[pos++] = uint8_t(EntryValue(e));
        consume(EntryTotal(e));
        e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
        if (EntryKind(e) != kInflateLiteral) continue;
        base[pos++] = uint8_t(EntryValue(e));
        consume(EntryTotal(e));
        continue;
      }
      if (EntryKind(e) == kInflateSubtable) {
        e = literal[EntryValue(e) + ((bitbuf >> kLiteralRootBits) & ((1u << EntryCodeBits(e)) - 1))];
        if (EntryKind(e) == kInflateLiteral) {
          base[pos++] = uint8_t(EntryValue(e));
          consume(EntryTotal(e));
          continue;
        }
      }
      if (EntryKind(e) != kInflateMatch) {
        if (EntryKind(e) == kInflateEnd) {
          consume(EntryTotal(e));
          result = 0;
        } else {
          result = 16;
        }
        break;
      }
      const size_t length =
          EntryValue(e) + ((bitbuf >> EntryCodeBits(e)) & ((1u << (EntryTotal(e) - EntryCodeBits(e))) - 1));
      // Nothing is consumed until the pair is known to be valid, as the
      // careful loop does.
      uint64_t bits = bitbuf >> EntryTotal(e);
      unsigned used = EntryTotal(e);
      e = distance[bits & ((1u << kDistanceRootBits) - 1)];
      if (EntryKind(e) == kInflateSubtable) {
        e = distance[EntryValue(e) + ((bits >> kDistanceRootBits) & ((1u << EntryCodeBits(e)) - 1))];
      }
      if (EntryKind(e) != kInflateMatch) {
        result = EntryKind(e) == kInflateBadDistance ? 18 : 16;
        break;
      }
      const size_t dist =
          EntryValue(e) + ((bits >> EntryCodeBits(e)) & ((1u << (EntryTotal(e) - EntryCodeBits(e))) - 1));
      used += EntryTotal(e);
      if (dist > pos) {
        result = 52;
        break;
      }
      consume(used);
      uint8_t* dst = base + pos;
      const uint8_t* src = dst - dist;
      pos += length;
      // Word copies may write up to 15 bytes past the match: the margin
      // keeps them inside the capacity, beyond the output's size.
      if (dist >= 16) {
        // Most matches fit in one word; a load that overlaps the store
        // just made stalls, so the second word is copied only when needed.
        Copy16(dst, src);
        for (size_t i = 16; i < length; i += 16) Copy16(dst + i, src + i);
      } else if (dist >= 8) {
        for (size_t i = 0; i < length; i += 8) Copy8(dst + i, src + i);
      } else if (dist == 1) {
        const uint64_t v = *src * 0x0101010101010101ull;
        for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, &v, 8);
      } else {
        // The first 8 bytes one by one, then whole words from a multiple of
        // the distance that is at least 8 bytes back.
        for (size_t i = 0; i < 8; ++i) dst[i] = src[i];
        const size_t period = dist * ((8 + dist - 1) / dist);
        for (size_t i = 8; i < length; i += 8) Copy8(dst + i, dst + i - period);
      }
    }
    reader_.bp = size_t(in - data) * 8 - have;
    return result;
  }

  // Works on the buffer's memory directly; `pos` is the output size.
  // Decodes one symbol (or literal pair) with every check, and returns
  // kInflateGoOn when the block goes on.
  unsigned DecodeSymbol(const HuffmanDecodeTable& literal, const HuffmanDecodeTable& distance, size_t& pos) {
    // Room is made only for what each symbol writes, so output presized to
    // its exact final size is never reallocated.
    auto room = [&](size_t n) {
      if (out_.Capacity() - pos >= n) return true;
      out_.Resize(pos);
      return Room(n);
    };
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
    return kInflateGoOn;
  }

  CodecBuffer& out_;
  DeflateBitReader reader_;
  const DecompressSettings& settings_;
  HuffmanDecodeTable codeLengthTable_;
  HuffmanDecodeTable literalTable_;
  HuffmanDecodeTable distanceTable_;
  std::vector<uint32_t> fastLiteral_;
  std::vector<uint32_t> fastDistance_;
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
