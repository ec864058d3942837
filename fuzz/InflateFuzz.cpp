// The inflater of the PNG codec, checked against zlib: where both take a
// stream, both give the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/codec/CodecBuffer.h"
#include "image/codec/Inflate.h"

namespace {

constexpr size_t kOutputLimit = 8 << 20;

// zlib's output for the whole input as one zlib stream with nothing after
// it, or false.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  uint8_t buffer[16384];
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (out.size() > kOutputLimit) status = Z_BUF_ERROR;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = z.avail_in == 0;
  inflateEnd(&z);
  // Ours reads the trailer from the last four bytes, so bytes after the
  // stream (which zlib leaves unread) make the two disagree by design.
  return status == Z_STREAM_END && whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bh::DecompressSettings settings;
  settings.outputLimit = kOutputLimit;
  std::vector<uint8_t> ours;
  const unsigned error = bh::PngZlibDecompress(ours, data, size, settings);
  std::vector<uint8_t> theirs;
  // Where zlib takes a stream ours must give the same bytes; ours may take
  // more (the whole output as window, codes zlib finds incomplete).
  if (ZlibInflate(data, size, theirs) && (error != 0 || ours != theirs)) std::abort();

  // The fast loop starts where the output has room; the careful loop takes
  // every edge. Output that grows from nothing and output with room from
  // the start must end alike: the same error, the same bytes before it.
  // A smaller limit puts the edge of the limit inside the data too.
  for (size_t limit : {kOutputLimit, size_t(300) + size % 4096}) {
    settings.outputLimit = limit;
    bh::CodecBuffer grown;
    const unsigned grownError = bh::PngInflate(grown, data, size, settings);
    bh::CodecBuffer roomy;
    roomy.Reserve(size_t(64) << 10);
    const unsigned roomyError = bh::PngInflate(roomy, data, size, settings);
    if (grownError != roomyError || grown.Size() != roomy.Size() ||
        (grown.Size() != 0 && std::memcmp(grown.Data(), roomy.Data(), grown.Size()) != 0)) {
      std::abort();
    }
  }
  return 0;
}
