// Chunked request bodies, fed in pieces: the data handed on adds up to the
// count the decoder keeps, and input is only ever consumed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http/ChunkedBodyDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = size_t(data[0] % 32) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  bh::ChunkedBodyDecoder decoder;
  uint64_t delivered = 0;
  const auto sink = [&](std::string_view piece) {
    delivered += piece.size();
    return true;
  };
  auto result = bh::ChunkedBodyDecoder::Result::NeedMore;
  for (size_t at = 0; at < bytes.size() && result == bh::ChunkedBodyDecoder::Result::NeedMore; at += step) {
    std::string_view piece = bytes.substr(at, step);
    const size_t before = piece.size();
    result = decoder.Decode(piece, sink);
    if (piece.size() > before) std::abort();
  }
  if (delivered != decoder.DataBytes()) std::abort();
  if (result == bh::ChunkedBodyDecoder::Result::Error && decoder.Code() == 0) std::abort();
  decoder.TakeTrailers();
  return 0;
}
