#pragma once
// Settings and state of one PNG decode or encode.
#include <cstdint>
#include <vector>

#include "image/codec/Deflate.h"
#include "image/codec/Inflate.h"
#include "image/png/PngColorMode.h"

namespace bh {

// What IHDR, PLTE and tRNS say about a file.
struct PngInfo {
  unsigned compressionMethod = 0;
  unsigned filterMethod = 0;
  unsigned interlaceMethod = 0;  // 0 none, 1 Adam7
  PngColorMode color;
};

struct PngDecoderSettings {
  DecompressSettings zlib;
  bool ignoreCrc = false;
  bool acceptUnknownCritical = false;
  bool tolerateMissingEnd = false;
  bool convert = true;  // deliver the state's raw mode, else the file's own
};

enum PngFilterStrategy : unsigned {
  kPngFilterNone = 0,
  kPngFilterSub = 1,
  kPngFilterUp = 2,
  kPngFilterAverage = 3,
  kPngFilterPaeth = 4,
  kPngFilterMinimumSum = 5,
  kPngFilterEntropy = 6,
  kPngFilterBruteForce = 7,
  kPngFilterPerRowList = 8,
};

struct PngEncoderSettings {
  CompressSettings zlib;
  bool chooseColorMode = true;                 // pick the file's mode from the image
  bool plainFilterForPaletteAndLowDepths = true;
  unsigned filterStrategy = kPngFilterMinimumSum;
  std::vector<uint8_t> rowFilters;             // for kPngFilterPerRowList, per row of each pass
  bool forcePalette = false;                   // also write PLTE for RGB and RGBA files
};

struct PngState {
  PngDecoderSettings decoder;
  PngEncoderSettings encoder;
  PngColorMode raw;  // mode of the caller's pixels (requested on decode, given on encode)
  PngInfo info;      // the file's
  unsigned error = 1;
};

}  // namespace bh
