#pragma once
// Declarations of the image module's types.
namespace bh {

class CodecBuffer;
class ImageDecodeException;
class ICOCreateException;
class PaletteIndexTree;
struct CompressSettings;
struct DecompressSettings;
struct ImageColorStats;
struct ImageSize;
struct PngColorMode;
struct PngInfo;
struct PngState;
struct RgbImage;

}  // namespace bh
