#include "image/codec/Deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "image/codec/Checksums.h"
#include "image/codec/CodecBuffer.h"
#include "image/codec/DeflateTables.h"
#include "image/codec/HuffmanTable.h"
#include "image/codec/Lz77.h"

namespace bh {
namespace {

// Fills each byte from its least significant bit. Huffman codes are sent most
// significant bit first, so callers pass them reversed.
class DeflateBitWriter {
 public:
  explicit DeflateBitWriter(CodecBuffer& out) : out_(out) {}

  void Write(uint32_t value, unsigned bits) {
    accumulator_ |= uint64_t(value) << count_;
    count_ += bits;
    if (count_ >= 32) {
      const uint8_t bytes[4] = {uint8_t(accumulator_), uint8_t(accumulator_ >> 8), uint8_t(accumulator_ >> 16),
                                uint8_t(accumulator_ >> 24)};
      if (!out_.Append(bytes, 4)) failed_ = true;
      accumulator_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads to a byte boundary and writes out every pending bit.
  void Flush() {
    while (count_ > 0) {
      if (!out_.PushBack(uint8_t(accumulator_))) failed_ = true;
      accumulator_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    accumulator_ = 0;
  }
  void Bytes(const uint8_t* data, size_t size) {
    if (!out_.Append(data, size)) failed_ = true;
  }
  bool Failed() const { return failed_; }

 private:
  CodecBuffer& out_;
  uint64_t accumulator_ = 0;
  unsigned count_ = 0;
  bool failed_ = false;
};

// A code ready for writing: reversed bits and length per symbol.
struct WriteCode {
  std::vector<uint32_t> bits;
  std::vector<unsigned> lengths;
  void Make(const std::vector<unsigned>& codeLengths) {
    lengths = codeLengths;
    bits.assign(lengths.size(), 0);
    CanonicalCodes(lengths.data(), lengths.size(), 15, bits.data());
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = ReverseBits(bits[i], lengths[i]);
  }
  void Put(DeflateBitWriter& w, unsigned symbol) const { w.Write(bits[symbol], lengths[symbol]); }
};

unsigned BlockSymbols(Lz77Symbols& symbols, MatchHash& hash, const uint8_t* in, size_t start, size_t end,
                      const CompressSettings& s) {
  if (s.useLz77) return EncodeLz77(symbols, hash, in, start, end, s);
  symbols.assign(in + start, in + end);
  return 0;
}

void WriteSymbols(DeflateBitWriter& w, const Lz77Symbols& symbols, const WriteCode& literal,
                  const WriteCode& distance) {
  for (size_t i = 0; i < symbols.size(); ++i) {
    const uint32_t symbol = symbols[i];
    literal.Put(w, symbol);
    if (symbol > 256) {
      w.Write(symbols[i + 1], kLengthExtra[symbol - 257]);
      distance.Put(w, symbols[i + 2]);
      w.Write(symbols[i + 3], kDistanceExtra[symbols[i + 2]]);
      i += 3;
    }
  }
}

const WriteCode& FixedLiteralCode() {
  static const WriteCode code = [] {
    std::vector<unsigned> lengths(288);
    for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    WriteCode c;
    c.Make(lengths);
    return c;
  }();
  return code;
}

const WriteCode& FixedDistanceCode() {
  static const WriteCode code = [] {
    WriteCode c;
    c.Make(std::vector<unsigned>(32, 5));
    return c;
  }();
  return code;
}

unsigned FixedBlock(DeflateBitWriter& w, MatchHash& hash, const uint8_t* in, size_t start, size_t end,
                    const CompressSettings& s, bool final) {
  Lz77Symbols symbols;
  if (unsigned error = BlockSymbols(symbols, hash, in, start, end, s)) return error;
  w.Write(final, 1);
  w.Write(1, 2);
  WriteSymbols(w, symbols, FixedLiteralCode(), FixedDistanceCode());
  FixedLiteralCode().Put(w, 256);
  return 0;
}

// Run-length codes the joined code lengths with the symbols 16, 17 and 18.
std::vector<uint32_t> RunLengthCode(const std::vector<unsigned>& lengths) {
  std::vector<uint32_t> out;  // symbol, then its extra value for 16-18
  const size_t n = lengths.size();
  for (size_t i = 0; i < n; ++i) {
    size_t repeats = 0;
    while (i + repeats + 1 < n && lengths[i + repeats + 1] == lengths[i]) ++repeats;
    if (lengths[i] == 0 && repeats >= 2) {
      size_t count = repeats + 1;
      if (count <= 10) {
        out.insert(out.end(), {17, uint32_t(count - 3)});
      } else {
        count = std::min<size_t>(count, 138);
        out.insert(out.end(), {18, uint32_t(count - 11)});
      }
      i += count - 1;
    } else if (repeats >= 3) {
      out.push_back(lengths[i]);
      for (size_t k = 0; k < repeats / 6; ++k) out.insert(out.end(), {16, 3});
      const size_t rest = repeats % 6;
      if (rest >= 3) {
        out.insert(out.end(), {16, uint32_t(rest - 3)});
      } else {
        repeats -= rest;  // one or two repeats go out as plain values
      }
      i += repeats;
    } else {
      out.push_back(lengths[i]);
    }
  }
  return out;
}

unsigned DynamicBlock(DeflateBitWriter& w, MatchHash& hash, const uint8_t* in, size_t start, size_t end,
                      const CompressSettings& s, bool final) {
  Lz77Symbols symbols;
  if (unsigned error = BlockSymbols(symbols, hash, in, start, end, s)) return error;

  std::array<unsigned, 286> literalFreq{};
  std::array<unsigned, 30> distanceFreq{};
  for (size_t i = 0; i < symbols.size(); ++i) {
    ++literalFreq[symbols[i]];
    if (symbols[i] > 256) {
      ++distanceFreq[symbols[i + 2]];
      i += 3;
    }
  }
  literalFreq[256] = 1;
  size_t literalCount = 286;
  while (literalCount > 257 && literalFreq[literalCount - 1] == 0) --literalCount;
  size_t distanceCount = 30;
  while (distanceCount > 2 && distanceFreq[distanceCount - 1] == 0) --distanceCount;

  std::vector<unsigned> literalLengths;
  std::vector<unsigned> distanceLengths;
  if (unsigned error = PngHuffmanCodeLengths(literalLengths, literalFreq.data(), literalCount, 15)) return error;
  if (unsigned error = PngHuffmanCodeLengths(distanceLengths, distanceFreq.data(), distanceCount, 15)) return error;
  if (literalLengths[256] == 0) return 64;

  std::vector<unsigned> joined = literalLengths;
  joined.insert(joined.end(), distanceLengths.begin(), distanceLengths.end());
  const std::vector<uint32_t> rle = RunLengthCode(joined);

  std::array<unsigned, 19> clFreq{};
  for (size_t i = 0; i < rle.size(); ++i) {
    ++clFreq[rle[i]];
    if (rle[i] >= 16) ++i;
  }
  std::vector<unsigned> clLengths;
  if (unsigned error = PngHuffmanCodeLengths(clLengths, clFreq.data(), clFreq.size(), 7)) return error;
  unsigned clCount = 19;
  while (clCount > 4 && clLengths[kCodeLengthOrder[clCount - 1]] == 0) --clCount;

  WriteCode literal, distance, codeLength;
  literal.Make(literalLengths);
  distance.Make(distanceLengths);
  codeLength.Make(clLengths);

  w.Write(final, 1);
  w.Write(2, 2);
  w.Write(unsigned(literalCount - 257), 5);
  w.Write(unsigned(distanceCount - 1), 5);
  w.Write(clCount - 4, 4);
  for (unsigned i = 0; i < clCount; ++i) w.Write(clLengths[kCodeLengthOrder[i]], 3);
  for (size_t i = 0; i < rle.size(); ++i) {
    codeLength.Put(w, rle[i]);
    if (rle[i] == 16) w.Write(rle[++i], 2);
    else if (rle[i] == 17) w.Write(rle[++i], 3);
    else if (rle[i] == 18) w.Write(rle[++i], 7);
  }
  WriteSymbols(w, symbols, literal, distance);
  literal.Put(w, 256);
  return 0;
}

void StoredBlocks(DeflateBitWriter& w, const uint8_t* in, size_t size) {
  const size_t count = size == 0 ? 1 : (size + 65534) / 65535;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned final = i + 1 == count;
    const size_t length = std::min<size_t>(65535, size - pos);
    w.Write(final, 1);
    w.Write(0, 2);
    w.Flush();
    const uint8_t header[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(~length), uint8_t(~length >> 8)};
    w.Bytes(header, 4);
    w.Bytes(in + pos, length);
    pos += length;
  }
}

unsigned Deflate(CodecBuffer& out, const uint8_t* in, size_t size, const CompressSettings& s) {
  if (s.blockType > 2) return 61;
  DeflateBitWriter w(out);
  if (s.blockType == 0) {
    StoredBlocks(w, in, size);
  } else {
    // One matching state for all blocks, so matches reach into earlier blocks.
    MatchHash hash;
    if (s.useLz77) {
      if (unsigned error = CheckLz77Window(s.windowSize)) return error;
      hash.Init(s.windowSize);
    }
    if (s.blockType == 1) {
      if (unsigned error = FixedBlock(w, hash, in, 0, size, s, true)) return error;
    } else {
      const size_t blockSize = std::clamp<size_t>(size / 8 + 8, 65536, 262144);
      const size_t blocks = std::max<size_t>(1, (size + blockSize - 1) / blockSize);
      for (size_t i = 0; i < blocks; ++i) {
        const size_t start = i * blockSize;
        const size_t end = std::min(size, start + blockSize);
        if (unsigned error = DynamicBlock(w, hash, in, start, end, s, i + 1 == blocks)) return error;
      }
    }
  }
  w.Flush();
  return w.Failed() ? 83 : 0;
}

}  // namespace

unsigned PngDeflate(CodecBuffer& out, const uint8_t* in, size_t size, const CompressSettings& settings) {
  try {
    return Deflate(out, in, size, settings);
  } catch (const std::bad_alloc&) {
    return 83;
  }
}

unsigned PngDeflate(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                    const CompressSettings& settings) {
  return FillCallerBlock(out, outSize, CallerBlock::Extend,
                         [&](CodecBuffer& buffer) { return PngDeflate(buffer, in, size, settings); });
}

unsigned PngZlibCompress(CodecBuffer& out, const uint8_t* in, size_t size, const CompressSettings& settings) {
  // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: fastest-level hint, check bits.
  if (!out.PushBack(0x78) || !out.PushBack(0x01)) return 83;
  if (unsigned error = PngDeflate(out, in, size, settings)) return error;
  const uint32_t adler = Adler32(in, size);
  const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  return out.Append(trailer, 4) ? 0 : 83;
}

unsigned PngZlibCompress(uint8_t** out, size_t* outSize, const uint8_t* in, size_t size,
                         const CompressSettings& settings) {
  return FillCallerBlock(out, outSize, CallerBlock::Replace,
                         [&](CodecBuffer& buffer) { return PngZlibCompress(buffer, in, size, settings); });
}

unsigned PngZlibCompress(std::vector<uint8_t>& out, const uint8_t* in, size_t size,
                         const CompressSettings& settings) {
  CodecBuffer buffer;
  if (unsigned error = PngZlibCompress(buffer, in, size, settings)) return error;
  return AppendToVector(out, buffer);
}

unsigned PngZlibCompress(std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                         const CompressSettings& settings) {
  return PngZlibCompress(out, in.data(), in.size(), settings);
}

}  // namespace bh
