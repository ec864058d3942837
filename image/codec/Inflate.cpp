#include "image/codec/Inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The tables both decoding loops use: one 64-bit entry per lookup that
// carries the symbol's meaning ready for use, so a literal or a whole
// length/distance pair costs few dependent loads. Root tables are wider than
// a 9-bit one (11 bits for literals/lengths, 16 KiB that stay in the first
// level cache beside the window, and 8 for distances); longer codes continue
// in subtables after the root.
//   bits 0-7   bits the entry consumes: code length plus extra bits, or for
//              a literal pair both code lengths
//   bits 8-15  the width of the lookup that follows: the literal root after
//              a literal or a distance, the distance root after a length.
//              Bits 0-15 describe the bit field that indexes that lookup,
//              so that where the processor extracts a bit field in one
//              instruction the chain from one entry to the next is a load
//              and that instruction.
//   bits 16-19 code length (of the first literal in a pair); in a pointer
//              entry, the bits of its subtable
//   bits 20-21 kind of an entry that is not a literal: 0 length or distance,
//              1 end of block (in the distance table, distance symbol 30 or
//              31: error 18), 2 subtable, 3 bad symbol (error 16)
//   bit 22     a literal
//   bit 23     a literal entry holds two literals
//   bits 24-31 extra bits of a length or distance: then bits 16-31 describe
//              the bit field of the extra bits as bits 0-15 describe the
//              next index
//   bits 32-47 literal byte(s) (the first in the low byte), length or
//              distance base, or subtable start
enum InflateEntryKind : uint32_t {
  kInflateLiteral,
  kInflateMatch,  // a length, or in the distance table a distance
  kInflateEnd,
  kInflateSubtable,
  kInflateBadSymbol,    // error 16
  kInflateBadDistance,  // distance symbol 30 or 31: error 18
};

constexpr unsigned kLiteralRootBits = 11;
constexpr unsigned kDistanceRootBits = 8;

constexpr uint64_t kLiteralFlag = uint64_t(1) << 22;
constexpr uint64_t kLiteralPair = uint64_t(1) << 23;
// Clear in a length or distance entry only.
constexpr uint64_t kNotMatch = uint64_t(3) << 20 | kLiteralFlag;

constexpr uint64_t TableEntry(unsigned kind, unsigned codeBits, unsigned extra, unsigned nextBits, unsigned value) {
  return uint64_t(codeBits + extra) | uint64_t(nextBits) << 8 | uint64_t(codeBits) << 16 | uint64_t(kind) << 20 |
         uint64_t(extra) << 24 | uint64_t(value) << 32;
}
// Fills the slots no code reaches in a table of at most one symbol.
constexpr uint64_t kUnusedEntry = TableEntry(3, 1, 0, 0, 0);

inline InflateEntryKind LiteralKind(uint64_t e) {
  static constexpr InflateEntryKind kKinds[4] = {kInflateMatch, kInflateEnd, kInflateSubtable, kInflateBadSymbol};
  return (e & kLiteralFlag) ? kInflateLiteral : kKinds[(e >> 20) & 3];
}
inline InflateEntryKind DistanceKind(uint64_t d) {
  static constexpr InflateEntryKind kKinds[4] = {kInflateMatch, kInflateBadDistance, kInflateSubtable,
                                                 kInflateBadSymbol};
  return kKinds[(d >> 20) & 3];
}
inline unsigned EntryTotal(uint64_t e) { return unsigned(e & 0xff); }
inline unsigned EntryCodeBits(uint64_t e) { return unsigned(e >> 16) & 15; }
inline unsigned EntryValue(uint64_t e) { return unsigned(e >> 32); }
// The base plus the extra bits that follow the code in `bits`.
inline size_t EntryBasePlusExtra(uint64_t e, uint64_t bits) {
  return EntryValue(e) + size_t((bits & ((uint64_t(1) << EntryTotal(e)) - 1)) >> EntryCodeBits(e));
}

uint64_t LiteralEntry(unsigned symbol, unsigned length) {
  if (symbol < 256) return TableEntry(0, length, 0, kLiteralRootBits, symbol) | kLiteralFlag;
  if (symbol == 256) return TableEntry(1, length, 0, 0, 0);
  if (symbol <= 285) {
    return TableEntry(0, length, kLengthExtra[symbol - 257], kDistanceRootBits, kLengthBase[symbol - 257]);
  }
  return TableEntry(3, length, 0, 0, 0);
}

// Code lengths are 3-bit numbers: no code is longer than the root.
constexpr unsigned kCodeLengthBits = 7;
uint64_t CodeLengthEntry(unsigned symbol, unsigned length) {
  return TableEntry(0, length, 0, 0, symbol) | kLiteralFlag;
}

uint64_t DistanceEntry(unsigned symbol, unsigned length) {
  if (symbol < 30) {
    return TableEntry(0, length, kDistanceExtra[symbol], kLiteralRootBits, kDistanceBase[symbol]);
  }
  return TableEntry(1, length, 0, 0, 0);
}

// Reverses the low `length` bits of `code` (length 1 to 16).
inline unsigned ReverseCode(unsigned code, unsigned length) {
  static constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
      t[i] = uint8_t(r);
    }
    return t;
  }();
  return (unsigned(kReversed[code & 0xff]) << 8 | kReversed[(code >> 8) & 0xff]) >> (16 - length);
}

// 0, or 55 when the code lengths do not form a prefix code: they claim more
// than the whole code space, or leave part of it unused while giving codes
// to two symbols or more (a code of one symbol, or none, is accepted).
unsigned CheckPrefixCode(const unsigned* lengths, size_t count) {
  uint32_t space = 0;
  size_t present = 0;
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] == 0) continue;
    space += uint32_t(1) << (15 - lengths[i]);
    ++present;
  }
  if (space > (uint32_t(1) << 15)) return 55;
  if (space < (uint32_t(1) << 15) && present >= 2) return 55;
  return 0;
}

// Fills `table` from code lengths that passed CheckPrefixCode: a complete
// prefix code, or one of at most one symbol whose unused entries stay bad
// symbols. With `pairs`, a root entry whose literal leaves room in the root
// bits for a second literal's whole code holds both.
// `entry` gives the entry of a symbol and its code length: a template
// argument, so that it is inlined rather than called for every symbol.
template <uint64_t (*entry)(unsigned, unsigned)>
void BuildInflateTable(std::vector<uint64_t>& table, const unsigned* lengths, size_t count, unsigned rootBits,
                       bool pairs) {
  using Entry = uint64_t;
  const unsigned rootSize = 1u << rootBits;
  // The symbols in the order of their codes: by length, then by symbol.
  // Most symbols share a few lengths, so one counter per length would be a
  // chain of increments through memory, each waiting on the one before:
  // the symbols are taken in four runs with counters of their own, and the
  // four chains interleave.
  constexpr size_t kRuns = 4;
  const size_t runSize = (count + kRuns - 1) / kRuns;
  uint16_t runCount[kRuns][16] = {};
  for (size_t j = 0; j < runSize; ++j) {
    for (size_t r = 0; r < kRuns; ++r) {
      const size_t i = r * runSize + j;
      if (i < count) ++runCount[r][lengths[i]];
    }
  }
  std::array<uint16_t, 17> start{};
  for (unsigned l = 1; l <= 15; ++l) {
    start[l + 1] = uint16_t(start[l] + runCount[0][l] + runCount[1][l] + runCount[2][l] + runCount[3][l]);
  }
  const size_t present = start[16];
  std::array<uint16_t, 288> sorted;
  {
    uint16_t next[kRuns][16];
    for (unsigned l = 0; l <= 15; ++l) {
      unsigned at = l == 0 ? 0 : start[l];
      for (size_t r = 0; r < kRuns; ++r) {
        next[r][l] = uint16_t(at);
        at += runCount[r][l];
      }
    }
    for (size_t j = 0; j < runSize; ++j) {
      for (size_t r = 0; r < kRuns; ++r) {
        const size_t i = r * runSize + j;
        if (i < count && lengths[i] != 0) sorted[next[r][lengths[i]]++] = uint16_t(i);
      }
    }
  }
  // The longest code behind each root slot sizes its subtable; only the
  // slots of long codes are visited.
  std::array<uint8_t, 4096> longest;
  const size_t shortCount = start[std::min(rootBits, 15u) + 1];
  // Canonical codes, bit-reversed as they are read: consecutive within a
  // length, and shifted left where the length grows.
  std::array<uint16_t, 288> codes;
  {
    unsigned code = 0;
    unsigned length = present ? lengths[sorted[0]] : 0;
    for (size_t k = 0; k < present; ++k) {
      const unsigned i = sorted[k];
      code <<= lengths[i] - length;
      length = lengths[i];
      codes[i] = uint16_t(ReverseCode(code++, length));
      if (k >= shortCount) longest[codes[i] & (rootSize - 1)] = 0;
    }
  }
  for (size_t k = shortCount; k < present; ++k) {
    const unsigned i = sorted[k];
    uint8_t& l = longest[codes[i] & (rootSize - 1)];
    l = uint8_t(std::max<unsigned>(l, lengths[i]));
  }
  size_t size = rootSize;
  for (size_t k = shortCount; k < present; ++k) {
    uint8_t& l = longest[codes[sorted[k]] & (rootSize - 1)];
    if (l & 0x80) continue;
    size += size_t(1) << (l - rootBits);
    l |= 0x80;  // counted
  }
  Entry* t;
  if (present < 2) {
    table.assign(size, kUnusedEntry);
    t = table.data();
    for (size_t k = 0; k < shortCount; ++k) {
      const unsigned i = sorted[k];
      const Entry e = entry(i, lengths[i]);
      for (unsigned j = codes[i]; j < rootSize; j += 1u << lengths[i]) t[j] = e;
    }
  } else {
    // A complete code writes every entry. The root table grows with the
    // code length: the codes of one length fill their slots of a table of
    // that many bits, which is then doubled for the next length, so that
    // each shorter code stands in every slot it begins.
    table.resize(size);
    t = table.data();
    unsigned length = 1;
    size_t filled = 2;
    for (size_t k = 0; k < shortCount; ++k) {
      const unsigned i = sorted[k];
      while (length < lengths[i]) {
        std::memcpy(t + filled, t, filled * sizeof(Entry));
        filled *= 2;
        ++length;
      }
      t[codes[i]] = entry(i, length);
    }
    for (; filled < rootSize; filled *= 2) std::memcpy(t + filled, t, filled * sizeof(Entry));
  }
  size_t next = rootSize;
  for (size_t k = shortCount; k < present; ++k) {
    const unsigned slot = codes[sorted[k]] & (rootSize - 1);
    if (longest[slot] == 0) continue;
    const unsigned subBits = (longest[slot] & 0x7f) - rootBits;
    t[slot] = TableEntry(2, subBits, 0, 0, unsigned(next));
    next += size_t(1) << subBits;
    longest[slot] = 0;  // placed
  }
  for (size_t k = shortCount; k < present; ++k) {
    const unsigned i = sorted[k];
    const unsigned l = lengths[i];
    const Entry e = entry(i, l);
    const Entry pointer = t[codes[i] & (rootSize - 1)];
    const unsigned subBits = EntryCodeBits(pointer);
    Entry* const sub = t + EntryValue(pointer);
    for (unsigned j = codes[i] >> rootBits; j < (1u << subBits); j += 1u << (l - rootBits)) sub[j] = e;
  }
  if (!pairs) return;
  // Each literal of a code short enough to leave room for another, with
  // each literal whose code fits in that room, in the slots that begin
  // with the two codes.
  std::array<uint16_t, 256> literals;
  size_t literalCount = 0;
  for (size_t k = 0; k < shortCount; ++k) {
    if (sorted[k] < 256) literals[literalCount++] = sorted[k];
  }
  for (size_t a = 0; a < literalCount; ++a) {
    const unsigned first = literals[a];
    const unsigned l1 = lengths[first];
    if (l1 + lengths[literals[0]] > rootBits) break;
    for (size_t b = 0; b < literalCount; ++b) {
      const unsigned second = literals[b];
      const unsigned bits = l1 + lengths[second];
      if (bits > rootBits) break;
      const Entry e = TableEntry(0, l1, bits - l1, kLiteralRootBits, first | second << 8) | kLiteralFlag | kLiteralPair;
      for (unsigned j = codes[first] | codes[second] << l1; j < rootSize; j += 1u << bits) t[j] = e;
    }
  }
}

inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void StoreLittle64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Copies of whole words that do not overlap: the distance is at least the
// word's size.
inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }
inline void Copy32(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 32); }

struct FixedTables {
  std::vector<uint64_t> literal;
  std::vector<uint64_t> distance;
  FixedTables() {
    std::array<unsigned, 288> lit{};
    for (unsigned i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<unsigned, 32> dist{};
    dist.fill(5);
    BuildInflateTable<LiteralEntry>(literal, lit.data(), lit.size(), kLiteralRootBits, true);
    BuildInflateTable<DistanceEntry>(distance, dist.data(), dist.size(), kDistanceRootBits, false);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

// Returned while a block goes on.
constexpr unsigned kInflateGoOn = ~0u;
// Past the fast loop's margins: 8 bytes of input for one word load, room for
// the longest match plus the overshoot of word copies, and the longest match
// below the output limit so that the limit check cannot fire.
constexpr size_t kCopySlack = 48;

namespace plain {
#define BH_INFLATE_TARGET
#define BH_INFLATE_BIT_FIELD(bits, entry, width) (((bits) >> ((entry) & 63)) & ((uint64_t(1) << (width)) - 1))
#define BH_INFLATE_EXTRA_BITS(bits, control) \
  (((bits) >> ((control) & 63)) & ((uint64_t(1) << (((control) >> 8) & 63)) - 1))
#include "image/codec/InflateFastLoop.inc"
#undef BH_INFLATE_TARGET
#undef BH_INFLATE_BIT_FIELD
#undef BH_INFLATE_EXTRA_BITS
}  // namespace plain

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor has BMI, BMI2 and AVX2: bit-field
// extraction in one instruction, shifts by a register count without the
// flag and count-register constraints, and 32-byte copies.
namespace bmi2 {
#define BH_INFLATE_TARGET __attribute__((target("bmi,bmi2,avx2")))
#define BH_INFLATE_BIT_FIELD(bits, entry, width) __bextr_u64((bits), (entry))
#define BH_INFLATE_EXTRA_BITS(bits, control) __bextr_u64((bits), (control))
#include "image/codec/InflateFastLoop.inc"
#undef BH_INFLATE_TARGET
#undef BH_INFLATE_BIT_FIELD
#undef BH_INFLATE_EXTRA_BITS
}  // namespace bmi2

const bool kHaveBmi2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
}();
#endif

unsigned FastLoop(const uint64_t* literal, const uint64_t* distance, const uint8_t* data, size_t lastByte,
                  size_t& bp, uint8_t* base, size_t& pos, size_t outLast) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHaveBmi2) return bmi2::FastLoop(literal, distance, data, lastByte, bp, base, pos, outLast);
#endif
  return plain::FastLoop(literal, distance, data, lastByte, bp, base, pos, outLast);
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
        case 1: error = CompressedBlock(Fixed().literal.data(), Fixed().distance.data()); break;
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
    if (unsigned error = CheckPrefixCode(clLengths.data(), clLengths.size())) return error;
    BuildInflateTable<CodeLengthEntry>(codeLength_, clLengths.data(), clLengths.size(), kCodeLengthBits, false);

    // Every length is written before it is read: the loop fills all of
    // them or returns. A repeat stores its longest run whatever its count,
    // without a loop whose end mispredicts, into the room past the end.
    std::array<unsigned, 288 + 32 + 16> lengths;
    const unsigned total = hlit + hdist;
    // A symbol takes at most 14 bits with its extra bits: four of them are
    // decoded from one look at the input (57 bits), each checked against
    // the input's end as if read alone.
    unsigned i = 0;
    while (i < total) {
      uint64_t bits = reader_.Peek();
      size_t end = reader_.bp;
      for (int k = 0; k < 4 && i < total; ++k) {
        const uint64_t e = codeLength_[bits & ((1u << kCodeLengthBits) - 1)];
        const unsigned symbol = LiteralKind(e) == kInflateLiteral ? EntryValue(e) : 19;
        unsigned used = EntryTotal(e);
        if (symbol <= 15) {
          lengths[i++] = symbol;
        } else if (symbol == 16) {
          if (i == 0) return 54;
          const unsigned repeat = 3 + unsigned((bits >> used) & 3);
          used += 2;
          if (end + used > reader_.bitSize) return 50;
          if (i + repeat > total) return 13;
          const unsigned previous = lengths[i - 1];
          for (unsigned r = 0; r < 6; ++r) lengths[i + r] = previous;
          i += repeat;
        } else if (symbol == 17) {
          const unsigned repeat = 3 + unsigned((bits >> used) & 7);
          used += 3;
          if (end + used > reader_.bitSize) return 50;
          if (i + repeat > total) return 14;
          for (unsigned r = 0; r < 10; ++r) lengths[i + r] = 0;
          i += repeat;
        } else if (symbol == 18) {
          const unsigned repeat = 11 + unsigned((bits >> used) & 127);
          used += 7;
          if (end + used > reader_.bitSize) return 50;
          if (i + repeat > total) return 15;
          for (unsigned r = 0; r < repeat; r += 16) std::memset(&lengths[i + r], 0, 16 * sizeof(unsigned));
          i += repeat;
        } else {
          return 16;
        }
        end += used;
        if (end > reader_.bitSize) return 50;
        bits >>= used;
      }
      reader_.bp = end;
    }
    if (lengths[256] == 0) return 64;

    // Symbols past the counts given have no code, as if their lengths were
    // zero: the tables are built from the lengths as they were read.
    if (unsigned error = CheckPrefixCode(lengths.data(), hlit)) return error;
    if (unsigned error = CheckPrefixCode(lengths.data() + hlit, hdist)) return error;
    BuildInflateTable<LiteralEntry>(literal_, lengths.data(), hlit, kLiteralRootBits, true);
    BuildInflateTable<DistanceEntry>(distance_, lengths.data() + hlit, hdist, kDistanceRootBits, false);
    return CompressedBlock(literal_.data(), distance_.data());
  }

  unsigned CompressedBlock(const uint64_t* literal, const uint64_t* distance) {
    size_t pos = out_.Size();
    unsigned error = kInflateGoOn;
    // The fast loop runs while input and output room are plentiful; one
    // symbol at a time through the careful loop gets past every edge
    // (output growth, the end of the input, the output limit) with the exact
    // errors and output, after which the fast loop may take over again.
    while (error == kInflateGoOn) {
      error = DecodeFast(literal, distance, pos);
      if (error == kInflateGoOn) error = DecodeSymbol(literal, distance, pos);
    }
    out_.Resize(pos);  // within the capacity: cannot fail
    return error;
  }

  static uint64_t LiteralLookup(const uint64_t* literal, uint64_t bits) {
    const uint64_t e = literal[bits & ((1u << kLiteralRootBits) - 1)];
    if (LiteralKind(e) != kInflateSubtable) return e;
    return literal[EntryValue(e) + ((bits >> kLiteralRootBits) & ((1u << EntryCodeBits(e)) - 1))];
  }
  static uint64_t DistanceLookup(const uint64_t* distance, uint64_t bits) {
    const uint64_t d = distance[bits & ((1u << kDistanceRootBits) - 1)];
    if (DistanceKind(d) != kInflateSubtable) return d;
    return distance[EntryValue(d) + ((bits >> kDistanceRootBits) & ((1u << EntryCodeBits(d)) - 1))];
  }

  unsigned DecodeFast(const uint64_t* literal, const uint64_t* distance, size_t& pos) {
    if (reader_.size < 8 || out_.Capacity() < kMaxMatch + kCopySlack) return kInflateGoOn;
    const size_t lastByte = reader_.size - 8;
    size_t outLast = out_.Capacity() - kMaxMatch - kCopySlack;
    if (settings_.outputLimit) {
      if (settings_.outputLimit < kMaxMatch) return kInflateGoOn;
      outLast = std::min(outLast, settings_.outputLimit - kMaxMatch);
    }
    if ((reader_.bp >> 3) > lastByte || pos > outLast) return kInflateGoOn;
    return FastLoop(literal, distance, reader_.data, lastByte, reader_.bp, out_.Data(), pos, outLast);
  }

  // Works on the buffer's memory directly; `pos` is the output size.
  // Decodes one symbol with every check, and returns kInflateGoOn when the
  // block goes on. A literal pair entry gives only its first literal here.
  unsigned DecodeSymbol(const uint64_t* literal, const uint64_t* distance, size_t& pos) {
    // Room is made only for what each symbol writes, so output presized to
    // its exact final size is never reallocated.
    auto room = [&](size_t n) {
      if (out_.Capacity() - pos >= n) return true;
      out_.Resize(pos);
      return Room(n);
    };
    uint64_t bits = reader_.Peek();
    const uint64_t e = LiteralLookup(literal, bits);
    size_t consumed = 0;
    switch (LiteralKind(e)) {
      case kInflateLiteral:
        if (!room(1)) return 83;
        out_.Data()[pos++] = uint8_t(EntryValue(e));
        consumed = EntryCodeBits(e);
        break;
      case kInflateEnd:
        reader_.bp += EntryTotal(e);
        return reader_.Overrun() ? 51 : 0;
      case kInflateMatch: {
        const size_t length = EntryBasePlusExtra(e, bits);
        consumed = EntryTotal(e);
        bits >>= EntryTotal(e);
        const uint64_t d = DistanceLookup(distance, bits);
        if (DistanceKind(d) != kInflateMatch) return DistanceKind(d) == kInflateBadDistance ? 18 : 16;
        const size_t dist = EntryBasePlusExtra(d, bits);
        consumed += EntryTotal(d);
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
        break;
      }
      default:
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
  std::vector<uint64_t> codeLength_;
  std::vector<uint64_t> literal_;
  std::vector<uint64_t> distance_;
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
