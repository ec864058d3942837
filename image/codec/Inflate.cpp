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

// The tables both decoding loops use: one 32-bit entry per lookup that
// carries the symbol's meaning ready for use, so a literal or a whole
// length/distance pair costs few dependent loads. Root tables are wider than
// a 9-bit one (12 bits for literals/lengths, 8 for distances); longer codes
// continue in subtables after the root.
//   bits 0-7   bits the entry consumes: code length plus extra bits, or for
//              a literal pair both code lengths
//   bits 8-11  code length (of the first literal in a pair); in a pointer
//              entry, the bits of its subtable
//   bits 12-14 kind
//   bit 15     a literal entry holds two literals
//   bits 16-31 literal byte(s) (the first in the low byte), length or
//              distance base, or subtable start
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
constexpr uint32_t kKindMask = 7u << 12;
constexpr uint32_t kLiteralPair = 1u << 15;
constexpr uint32_t kMatchKind = uint32_t(kInflateMatch) << 12;
inline unsigned EntryKind(uint32_t e) { return (e >> 12) & 7; }
inline unsigned EntryTotal(uint32_t e) { return e & 0xff; }
inline unsigned EntryCodeBits(uint32_t e) { return (e >> 8) & 15; }
inline unsigned EntryValue(uint32_t e) { return e >> 16; }
// The base plus the extra bits that follow the code in `bits`.
inline size_t EntryBasePlusExtra(uint32_t e, uint64_t bits) {
  return EntryValue(e) + size_t((bits & ((uint64_t(1) << EntryTotal(e)) - 1)) >> EntryCodeBits(e));
}

constexpr unsigned kLiteralRootBits = 12;
constexpr unsigned kDistanceRootBits = 8;

uint32_t LiteralEntry(unsigned symbol, unsigned length) {
  if (symbol < 256) return InflateEntry(kInflateLiteral, length, 0, symbol);
  if (symbol == 256) return InflateEntry(kInflateEnd, length, 0, 0);
  if (symbol <= 285) {
    return InflateEntry(kInflateMatch, length, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
  }
  return InflateEntry(kInflateBadSymbol, length, 0, 0);
}

// Code lengths are 3-bit numbers: no code is longer than the root.
constexpr unsigned kCodeLengthBits = 7;
uint32_t CodeLengthEntry(unsigned symbol, unsigned length) { return InflateEntry(kInflateLiteral, length, 0, symbol); }

uint32_t DistanceEntry(unsigned symbol, unsigned length) {
  if (symbol < 30) return InflateEntry(kInflateMatch, length, kDistanceExtra[symbol], kDistanceBase[symbol]);
  return InflateEntry(kInflateBadDistance, length, 0, 0);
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
void BuildInflateTable(std::vector<uint32_t>& table, const unsigned* lengths, size_t count, unsigned rootBits,
                       uint32_t (*entry)(unsigned, unsigned), bool pairs) {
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
  uint32_t* t;
  if (present < 2) {
    table.assign(size, InflateEntry(kInflateBadSymbol, 1, 0, 0));
    t = table.data();
    for (size_t k = 0; k < shortCount; ++k) {
      const unsigned i = sorted[k];
      const uint32_t e = entry(i, lengths[i]);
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
        std::memcpy(t + filled, t, filled * sizeof(uint32_t));
        filled *= 2;
        ++length;
      }
      t[codes[i]] = entry(i, length);
    }
    for (; filled < rootSize; filled *= 2) std::memcpy(t + filled, t, filled * sizeof(uint32_t));
  }
  size_t next = rootSize;
  for (size_t k = shortCount; k < present; ++k) {
    const unsigned slot = codes[sorted[k]] & (rootSize - 1);
    if (longest[slot] == 0) continue;
    const unsigned subBits = (longest[slot] & 0x7f) - rootBits;
    t[slot] = InflateEntry(kInflateSubtable, subBits, 0, unsigned(next));
    next += size_t(1) << subBits;
    longest[slot] = 0;  // placed
  }
  for (size_t k = shortCount; k < present; ++k) {
    const unsigned i = sorted[k];
    const unsigned l = lengths[i];
    const uint32_t e = entry(i, l);
    const uint32_t pointer = t[codes[i] & (rootSize - 1)];
    const unsigned subBits = EntryCodeBits(pointer);
    uint32_t* const sub = t + EntryValue(pointer);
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
      const uint32_t e = bits | l1 << 8 | kLiteralPair | first << 16 | second << 24;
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

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t v[16];
  std::memcpy(v, src, 16);
  std::memcpy(dst, v, 16);
}

inline void Copy32(uint8_t* dst, const uint8_t* src) {
  uint8_t v[32];
  std::memcpy(v, src, 32);
  std::memcpy(dst, v, 32);
}

struct FixedTables {
  std::vector<uint32_t> literal;
  std::vector<uint32_t> distance;
  FixedTables() {
    std::array<unsigned, 288> lit{};
    for (unsigned i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<unsigned, 32> dist{};
    dist.fill(5);
    BuildInflateTable(literal, lit.data(), lit.size(), kLiteralRootBits, LiteralEntry, true);
    BuildInflateTable(distance, dist.data(), dist.size(), kDistanceRootBits, DistanceEntry, false);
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

// The fast loop: decodes while at least 8 input bytes remain from the next
// one (at most `lastByte`) and the output position is at most `outLast`.
// `bp` is the input position in bits and `pos` the output size; both are
// kept in locals inside, since every output byte stored could otherwise
// alias them. Returns kInflateGoOn at a margin, else the block's end (0) or
// an error.
[[gnu::always_inline]] inline unsigned FastLoopBody(const uint32_t* __restrict literal,
                                                    const uint32_t* __restrict distance, const uint8_t* data,
                                                    size_t lastByte, size_t& bpInOut, uint8_t* __restrict base,
                                                    size_t& posInOut, size_t outLast) {
  size_t pos = posInOut;
  // A 64-bit bit buffer: `have` bits are counted, and the ones above them up
  // to the top are the next input bits too (a shift only brings zeros in
  // from the top), so each refill ORs the same bits again and takes whole
  // bytes without a branch. After a refill 64 input bits are there, at
  // least 56 of them counted.
  const uint8_t* in = data + (bpInOut >> 3);
  const uint8_t* const lastIn = data + lastByte;
  uint64_t bitbuf = 0;
  // Only the low byte of `have` counts (at most 63): a whole entry is taken
  // off it, whose low byte is the number of bits it consumes, and the
  // borrow into the bytes above is never read.
  uint32_t have = 0;
  auto refill = [&] {
    bitbuf |= LoadLittle64(in) << (have & 63);
    in += (63 - (have & 63)) >> 3;
    have |= 56;
  };
  // Entry totals are below 64, so the count needs no other mask: a shift
  // by a register takes its low six bits anyway.
  auto consume = [&](uint32_t entry) {
    bitbuf >>= entry & 63;
    have -= entry;
  };
  refill();
  consume(unsigned(bpInOut & 7));
  // The next literal/length entry is looked up ahead, while the work on the
  // one before still runs; a lookup needs 12 input bits, not counted ones:
  // a refill may follow it.
  uint32_t e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
  unsigned result = kInflateGoOn;
  while (in <= lastIn && pos <= outLast) {
    refill();
    if ((e & kKindMask) == 0) {
      // Up to four entries of one or two literals (48 bits), each stored as
      // two bytes; the margin takes the byte beyond a single one.
      for (int k = 0; k < 3; ++k) {
        const uint16_t pair = uint16_t(EntryValue(e));
        std::memcpy(base + pos, &pair, 2);
        pos += 1 + ((e >> 15) & 1);  // kLiteralPair
        consume(e);
        e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
        if ((e & kKindMask) != 0) break;
      }
      if ((e & kKindMask) != 0) continue;
      const uint16_t pair = uint16_t(EntryValue(e));
      std::memcpy(base + pos, &pair, 2);
      pos += 1 + ((e >> 15) & 1);
      consume(e);
      e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
      continue;
    }
    if ((e & kKindMask) != kMatchKind) [[unlikely]] {
      if (EntryKind(e) == kInflateSubtable) {
        e = literal[EntryValue(e) + ((bitbuf >> kLiteralRootBits) & ((1u << EntryCodeBits(e)) - 1))];
        if (EntryKind(e) == kInflateLiteral) {
          base[pos++] = uint8_t(EntryValue(e));
          consume(e);
          e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
          continue;
        }
      }
      if (EntryKind(e) != kInflateMatch) {
        if (EntryKind(e) == kInflateEnd) {
          consume(e);
          result = 0;
        } else {
          result = 16;
        }
        break;
      }
    }
    // A length (up to 20 bits with its extra bits) and a distance (up to
    // 28): 48 bits, within the 56 counted. Each is consumed as soon as its
    // entry is there, so the next lookup waits on one shift only; after an
    // error the bit position no longer matters.
    const uint64_t lengthBits = bitbuf;
    consume(e);
    uint32_t d = distance[bitbuf & ((1u << kDistanceRootBits) - 1)];
    if ((d & kKindMask) != kMatchKind) [[unlikely]] {
      if (EntryKind(d) == kInflateSubtable) {
        d = distance[EntryValue(d) + ((bitbuf >> kDistanceRootBits) & ((1u << EntryCodeBits(d)) - 1))];
      }
      if (EntryKind(d) != kInflateMatch) {
        result = EntryKind(d) == kInflateBadDistance ? 18 : 16;
        break;
      }
    }
    const uint64_t distanceBits = bitbuf;
    consume(d);
    const size_t length = EntryBasePlusExtra(e, lengthBits);
    e = literal[bitbuf & ((1u << kLiteralRootBits) - 1)];
    const size_t dist = EntryBasePlusExtra(d, distanceBits);
    if (dist > pos) [[unlikely]] {
      result = 52;
      break;
    }
    uint8_t* dst = base + pos;
    const uint8_t* src = dst - dist;
    pos += length;
    // Word copies may write up to 47 bytes past the match: the margin keeps
    // them inside the capacity, beyond the output's size. A word never
    // overlaps the bytes it copies when the distance is at least its size.
    if (dist >= 16) [[likely]] {
      Copy16(dst, src);
      Copy16(dst + 16, src + 16);
      Copy16(dst + 32, src + 32);
      if (length > 48) [[unlikely]] {
        if (dist >= 32) {
          for (size_t i = 48; i < length; i += 32) Copy32(dst + i, src + i);
        } else {
          for (size_t i = 48; i < length; i += 16) Copy16(dst + i, src + i);
        }
      }
    } else if (dist >= 8) {
      // Short distances repeat a pattern: its first 16 bytes are built in
      // two registers and stored every `dist` bytes, so that no load waits
      // for a store still on its way.
      const uint64_t w0 = LoadLittle64(src);
      const unsigned over = unsigned(dist - 8);
      const uint64_t w1 = (LoadLittle64(src + 8) & ((uint64_t(1) << (8 * over)) - 1)) | w0 << (8 * over);
      for (size_t i = 0; i < length; i += dist) {
        StoreLittle64(dst + i, w0);
        StoreLittle64(dst + i + 8, w1);
      }
    } else {
      // Distances up to 7: the pattern spread over a word, which is stored
      // every whole number of periods that fits in it.
      static constexpr uint64_t kSpread[8] = {0,
                                              0x0101010101010101ull,
                                              0x0001000100010001ull,
                                              0x0001000001000001ull,
                                              0x0000000100000001ull,
                                              0x0000010000000001ull,
                                              0x0001000000000001ull,
                                              0x0100000000000001ull};
      static constexpr uint8_t kStride[8] = {0, 8, 8, 6, 8, 5, 6, 7};
      const uint64_t v = (LoadLittle64(src) & ((uint64_t(1) << (8 * dist)) - 1)) * kSpread[dist];
      const size_t stride = kStride[dist];
      if (stride == 8) {
        for (size_t i = 0; i < length; i += 16) {
          StoreLittle64(dst + i, v);
          StoreLittle64(dst + i + 8, v);
        }
      } else {
        for (size_t i = 0; i < length; i += stride) StoreLittle64(dst + i, v);
      }
    }
  }
  bpInOut = size_t(in - data) * 8 - (have & 63);
  posInOut = pos;
  return result;
}

unsigned FastLoopPlain(const uint32_t* literal, const uint32_t* distance, const uint8_t* data, size_t lastByte,
                       size_t& bp, uint8_t* base, size_t& pos, size_t outLast) {
  return FastLoopBody(literal, distance, data, lastByte, bp, base, pos, outLast);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor has BMI2 and AVX2: shifts by a
// register count and bit-field extraction without the flag and
// count-register constraints, and 32-byte copies.
__attribute__((target("bmi2,avx2"))) unsigned FastLoopBmi2(const uint32_t* literal, const uint32_t* distance,
                                                     const uint8_t* data, size_t lastByte, size_t& bp,
                                                     uint8_t* base, size_t& pos, size_t outLast) {
  return FastLoopBody(literal, distance, data, lastByte, bp, base, pos, outLast);
}

const bool kHaveBmi2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
}();
#endif

unsigned FastLoop(const uint32_t* literal, const uint32_t* distance, const uint8_t* data, size_t lastByte,
                  size_t& bp, uint8_t* base, size_t& pos, size_t outLast) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHaveBmi2) return FastLoopBmi2(literal, distance, data, lastByte, bp, base, pos, outLast);
#endif
  return FastLoopPlain(literal, distance, data, lastByte, bp, base, pos, outLast);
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
    BuildInflateTable(codeLength_, clLengths.data(), clLengths.size(), kCodeLengthBits, CodeLengthEntry, false);

    // Every length is written before it is read: the loop fills all of
    // them or returns.
    std::array<unsigned, 288 + 32> lengths;
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
      const uint32_t e = codeLength_[reader_.Peek() & ((1u << kCodeLengthBits) - 1)];
      const unsigned symbol = EntryKind(e) == kInflateLiteral ? EntryValue(e) : 19;
      reader_.bp += EntryTotal(e);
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

    // Symbols past the counts given have no code, as if their lengths were
    // zero: the tables are built from the lengths as they were read.
    if (unsigned error = CheckPrefixCode(lengths.data(), hlit)) return error;
    if (unsigned error = CheckPrefixCode(lengths.data() + hlit, hdist)) return error;
    BuildInflateTable(literal_, lengths.data(), hlit, kLiteralRootBits, LiteralEntry, true);
    BuildInflateTable(distance_, lengths.data() + hlit, hdist, kDistanceRootBits, DistanceEntry, false);
    return CompressedBlock(literal_.data(), distance_.data());
  }

  unsigned CompressedBlock(const uint32_t* literal, const uint32_t* distance) {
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

  static uint32_t LiteralLookup(const uint32_t* literal, uint64_t bits) {
    const uint32_t e = literal[bits & ((1u << kLiteralRootBits) - 1)];
    if (EntryKind(e) != kInflateSubtable) return e;
    return literal[EntryValue(e) + ((bits >> kLiteralRootBits) & ((1u << EntryCodeBits(e)) - 1))];
  }
  static uint32_t DistanceLookup(const uint32_t* distance, uint64_t bits) {
    const uint32_t e = distance[bits & ((1u << kDistanceRootBits) - 1)];
    if (EntryKind(e) != kInflateSubtable) return e;
    return distance[EntryValue(e) + ((bits >> kDistanceRootBits) & ((1u << EntryCodeBits(e)) - 1))];
  }

  unsigned DecodeFast(const uint32_t* literal, const uint32_t* distance, size_t& pos) {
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
  unsigned DecodeSymbol(const uint32_t* literal, const uint32_t* distance, size_t& pos) {
    // Room is made only for what each symbol writes, so output presized to
    // its exact final size is never reallocated.
    auto room = [&](size_t n) {
      if (out_.Capacity() - pos >= n) return true;
      out_.Resize(pos);
      return Room(n);
    };
    uint64_t bits = reader_.Peek();
    const uint32_t e = LiteralLookup(literal, bits);
    size_t consumed = 0;
    switch (EntryKind(e)) {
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
        const uint32_t d = DistanceLookup(distance, bits);
        if (EntryKind(d) != kInflateMatch) return EntryKind(d) == kInflateBadDistance ? 18 : 16;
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
  std::vector<uint32_t> codeLength_;
  std::vector<uint32_t> literal_;
  std::vector<uint32_t> distance_;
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
