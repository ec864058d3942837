#pragma once
// Encodes raw images as PNG data holding exactly IHDR, an optional PLTE, an
// optional tRNS, one IDAT and IEND. By default the smallest suitable colour
// mode is chosen from the image and each row gets the filter with the
// smallest sum. Operations return 0 or an error number and never throw.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

class CodecBuffer;
struct PngColorMode;
struct PngState;

// What an image needs of a colour mode. Accumulates over several images.
struct ImageColorStats {
  bool colored = false;          // some pixel is not grey
  bool key = false;              // one colour, used only fully transparent, stands for all transparency
  unsigned keyRed = 0;           // 16-bit key values
  unsigned keyGreen = 0;
  unsigned keyBlue = 0;
  bool alpha = false;            // an alpha channel is needed
  unsigned colorCount = 0;       // distinct RGBA colours seen, up to a limit
  uint8_t palette[1024] = {};    // the first 256 of them, in order of appearance
  unsigned bits = 1;             // bits per channel needed: 1, 2, 4, 8 or 16
  size_t pixelCount = 0;
  bool allowPalette = true;
  bool allowGrey = true;
};

unsigned PngComputeColorStats(ImageColorStats& stats, const uint8_t* image, unsigned width, unsigned height,
                              const PngColorMode& mode);

// Encodes `image` (in the state's raw mode) into `out`, which is replaced.
unsigned PngEncode(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height, PngState& state);
unsigned PngEncodeAs(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height, unsigned colorType,
                     unsigned bitDepth);
unsigned PngEncodeRgba(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height);
unsigned PngEncodeRgb(CodecBuffer& out, const uint8_t* image, unsigned width, unsigned height);

// Append the PNG to `out`. A vector image shorter than PngRawSize for its
// mode is error 84.
unsigned PngEncodeToVector(std::vector<uint8_t>& out, const uint8_t* image, unsigned width, unsigned height,
                           unsigned colorType = 6, unsigned bitDepth = 8);
unsigned PngEncodeToVector(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, unsigned width,
                           unsigned height, unsigned colorType = 6, unsigned bitDepth = 8);
unsigned PngEncodeToVector(std::vector<uint8_t>& out, const uint8_t* image, unsigned width, unsigned height,
                           PngState& state);
unsigned PngEncodeToVector(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, unsigned width,
                           unsigned height, PngState& state);

}  // namespace bh
