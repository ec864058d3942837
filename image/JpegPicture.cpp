#include "image/JpegPicture.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image/ImageDecodeException.h"
#include "image/PictureLimits.h"

namespace bh {
namespace {

// The library reports fatal errors through error_exit, which must not
// return. Throwing through its C frames is not safe, so error_exit jumps back
// to the call that entered the library; the C++ side then throws.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitByJump(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  std::memset(manager->message, 0, sizeof(manager->message));
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings (such as a truncated scan) are not fatal and go nowhere.
void IgnoreMessage(j_common_ptr) {}

void InitErrors(JpegErrorManager& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ExitByJump;
  errors.pub.output_message = IgnoreMessage;
  errors.message[0] = '\0';
}

// What a decode reports back across the jump: no C++ object with a
// destructor lives in the frames that the jump leaves.
enum class JpegResult { Ok, LibraryError, BadHeader, OversizeX, OversizeY, BadColorSpace, BadComponents, Oversize };

struct Decoder {
  jpeg_decompress_struct info{};
  JpegErrorManager errors{};
  bool created = false;
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Reads the header and checks the limits. With `pixels` given, also decodes
// into it (sized by `allocate` once the limits have passed).
JpegResult RunDecode(Decoder& d, const unsigned char* data, size_t size, ImageSize& imageSize,
                     unsigned char* (*allocate)(void* context, size_t bytes), void* context, uint64_t maxPixels) {
  if (setjmp(d.errors.jump)) return JpegResult::LibraryError;
  d.created = true;  // destroying a zeroed record is harmless
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return JpegResult::BadHeader;
  d.info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&d.info);
  if (d.info.output_width > kMaxJpegPictureSide) return JpegResult::OversizeX;
  if (d.info.output_height > kMaxJpegPictureSide) return JpegResult::OversizeY;
  imageSize = {d.info.output_width, d.info.output_height};
  if (!allocate) return JpegResult::Ok;

  // Checked before start-up, which allocates the library's own buffers for
  // the whole picture.
  if (d.info.out_color_space != JCS_RGB) return JpegResult::BadColorSpace;
  if (d.info.out_color_components != 3) return JpegResult::BadComponents;
  const uint64_t bytes = uint64_t(d.info.output_width) * d.info.output_height * 3;
  if (bytes > 0xffffffffu || bytes > kMaxPicturePixelBytes) return JpegResult::Oversize;
  if (uint64_t(d.info.output_width) * d.info.output_height > maxPixels) return JpegResult::Oversize;
  jpeg_start_decompress(&d.info);
  if (d.info.out_color_space != JCS_RGB) return JpegResult::BadColorSpace;
  if (d.info.output_components != 3) return JpegResult::BadComponents;

  unsigned char* pixels = allocate(context, size_t(bytes));
  const size_t stride = size_t(d.info.output_width) * 3;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = pixels + size_t(d.info.output_scanline) * stride;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return JpegResult::Ok;
}

[[noreturn]] void Throw(JpegResult result, const Decoder& d) {
  switch (result) {
    case JpegResult::BadHeader: throw ImageDecodeException("bad header");
    case JpegResult::OversizeX: throw ImageDecodeException("oversize x");
    case JpegResult::OversizeY: throw ImageDecodeException("oversize y");
    case JpegResult::BadColorSpace: throw ImageDecodeException("bad color space");
    case JpegResult::BadComponents: throw ImageDecodeException("bad components");
    case JpegResult::Oversize: throw ImageDecodeException("oversize");
    default: throw ImageDecodeException(d.errors.message);
  }
}

unsigned char* AllocateString(void* context, size_t bytes) {
  auto* pixels = static_cast<std::string*>(context);
  pixels->assign(bytes, '\0');
  return reinterpret_cast<unsigned char*>(pixels->data());
}

struct Encoder {
  jpeg_compress_struct info{};
  JpegErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  ~Encoder() {
    if (created) jpeg_destroy_compress(&info);
    std::free(buffer);  // allocated by the library's memory destination
  }
};

bool RunEncode(Encoder& e, const RgbImage& image, int quality) {
  if (setjmp(e.errors.jump)) return false;
  e.created = true;
  jpeg_create_compress(&e.info);
  jpeg_mem_dest(&e.info, &e.buffer, &e.size);
  e.info.image_width = image.width;
  e.info.image_height = image.height;
  e.info.input_components = 3;
  e.info.in_color_space = JCS_EXT_RGB;
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, quality, TRUE);
  jpeg_start_compress(&e.info, TRUE);
  const auto* pixels = reinterpret_cast<const unsigned char*>(image.pixels.data());
  const size_t stride = size_t(image.width) * 3;
  while (e.info.next_scanline < e.info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(pixels + size_t(e.info.next_scanline) * stride);
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  jpeg_finish_compress(&e.info);
  return true;
}

}  // namespace

ImageSize ReadJpegSize(std::string_view data) {
  Decoder d;
  InitErrors(d.errors);
  d.info.err = &d.errors.pub;
  ImageSize size;
  const JpegResult result =
      RunDecode(d, reinterpret_cast<const unsigned char*>(data.data()), data.size(), size, nullptr, nullptr, 0);
  if (result != JpegResult::Ok) Throw(result, d);
  return size;
}

RgbImage DecodeJpeg(std::string_view data, uint64_t maxPixels) {
  Decoder d;
  InitErrors(d.errors);
  d.info.err = &d.errors.pub;
  ImageSize size;
  RgbImage image;
  const JpegResult result = RunDecode(d, reinterpret_cast<const unsigned char*>(data.data()), data.size(), size,
                                      AllocateString, &image.pixels, maxPixels);
  if (result != JpegResult::Ok) Throw(result, d);
  image.width = size.width;
  image.height = size.height;
  return image;
}

std::string EncodeJpeg(const RgbImage& image, int quality) {
  if (image.pixels.size() < size_t(image.width) * image.height * 3) {
    throw ImageDecodeException("bad image size");
  }
  Encoder e;
  InitErrors(e.errors);
  e.info.err = &e.errors.pub;
  if (!RunEncode(e, image, quality)) throw ImageDecodeException(e.errors.message);
  return std::string(reinterpret_cast<const char*>(e.buffer), e.size);
}

}  // namespace bh
