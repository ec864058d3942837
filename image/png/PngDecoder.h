#pragma once
// Decodes PNG data in memory. Reads IHDR, PLTE, tRNS, IDAT and IEND and skips
// every ancillary chunk unread (no gamma or colour-space correction). All
// operations return 0 or an error number, store it in the state when they
// take one, and never throw.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class CodecBuffer;
struct PngState;

// Reads the signature and IHDR only.
unsigned PngInspect(unsigned& width, unsigned& height, PngState& state, const uint8_t* in, size_t size);
// Reads one PLTE or tRNS chunk at `pos` into the state's file info; other
// chunk types are ignored.
unsigned PngInspectChunk(PngState& state, size_t pos, const uint8_t* in, size_t size);

// Decodes into `out` in the state's raw mode (or the file's own mode when
// conversion is off; the raw mode then becomes a copy of it). Width and
// height are set as soon as the header has been read.
unsigned PngDecode(CodecBuffer& out, unsigned& width, unsigned& height, PngState& state, const uint8_t* in,
                   size_t size);
unsigned PngDecodeAs(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size,
                     unsigned colorType, unsigned bitDepth);
unsigned PngDecodeRgba(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size);
unsigned PngDecodeRgb(CodecBuffer& out, unsigned& width, unsigned& height, const uint8_t* in, size_t size);

// Decode with a fresh default state requesting the given mode and, on
// success, append exactly PngRawSize(width, height, mode) bytes; nothing is
// appended on failure.
unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, const uint8_t* in,
                           size_t size, unsigned colorType = 6, unsigned bitDepth = 8);
unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height,
                           const std::vector<uint8_t>& in, unsigned colorType = 6, unsigned bitDepth = 8);
// Same with the caller's state.
unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, PngState& state,
                           const uint8_t* in, size_t size);
unsigned PngDecodeToVector(std::vector<uint8_t>& out, unsigned& width, unsigned& height, PngState& state,
                           const std::vector<uint8_t>& in);

}  // namespace bh
