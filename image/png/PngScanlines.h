#pragma once
// Row filters (PNG filter method 0), Adam7 interlacing and the fill bits at
// the end of rows of pixels below 8 bits, shared by decoder and encoder.
#include <array>
#include <cstddef>
#include <cstdint>

namespace bh {

// Sizes and offsets of the seven Adam7 passes of an image.
struct Adam7Passes {
  std::array<unsigned, 7> width{};
  std::array<unsigned, 7> height{};
  std::array<size_t, 8> filteredStart{};  // rows with filter bytes
  std::array<size_t, 8> paddedStart{};    // rows without filter bytes, padded to bytes
  std::array<size_t, 8> packedStart{};    // pixels packed without row padding
};
Adam7Passes ComputeAdam7Passes(unsigned width, unsigned height, unsigned bitsPerPixel);

// Size of filtered scanline data: one filter byte per row of each non-empty pass.
size_t PngFilteredSize(unsigned width, unsigned height, unsigned bitsPerPixel, unsigned interlaceMethod);

// Reverses the row filters of `height` rows. `out` may equal `in`: rows are
// written behind what is still to be read. Returns 0 or 36.
unsigned PngUnfilter(uint8_t* out, const uint8_t* in, unsigned width, unsigned height, unsigned bitsPerPixel);

// Filters one row with `type` (0-4) against the previous row (null: zeros).
void PngFilterScanline(uint8_t* out, const uint8_t* row, const uint8_t* previous, size_t length, size_t byteWidth,
                       unsigned type);

// Copies rows of `outBits` bits out of rows of `inBits` bits (dropping the
// fill bits), or the reverse for adding them; `out` may equal `in` when
// removing.
void PngRemovePaddingBits(uint8_t* out, const uint8_t* in, size_t outBits, size_t inBits, unsigned height);
void PngAddPaddingBits(uint8_t* out, const uint8_t* in, size_t outBits, size_t inBits, unsigned height);

// Scatters the packed passes (at their packedStart offsets) into the image, or
// gathers them from it. `image` must be zero-filled for scattering below 8 bits.
void Adam7Deinterlace(uint8_t* image, const uint8_t* passes, unsigned width, unsigned height, unsigned bitsPerPixel);
void Adam7Interlace(uint8_t* passes, const uint8_t* image, unsigned width, unsigned height, unsigned bitsPerPixel);

}  // namespace bh
