#pragma once
// Compresses a reply body piece by piece for the "gzip", "deflate" and "br"
// content codings.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/stream/CompressionException.h"

namespace bh {

// The Brotli encoder refused a set-up or a piece.
class BrotliException : public CompressionException {
 public:
  BrotliException() : CompressionException("Brotli stream error") {}
};

enum class ContentCoding : int32_t {
  None = 0,
  Gzip = 1,
  Deflate = 2,
  GzipToo = 3,  // gzip as well; not chosen by the reply writer
  Brotli = 4,
};

// The coding name sent in Content-Encoding ("gzip", "deflate", "br"), or
// empty for None.
const char* ContentCodingName(ContentCoding coding) noexcept;

enum class EncodeEnd { More, Finish };
enum class EncodeFlush { No, Yes };

class ContentEncoder {
 public:
  ContentEncoder();
  ~ContentEncoder();
  ContentEncoder(const ContentEncoder&) = delete;
  ContentEncoder& operator=(const ContentEncoder&) = delete;

  // Ends the current coding and starts `coding`; a level of -1 is the
  // library's strongest. Throws GZException when zlib refuses the set-up
  // (the coding then stays without a state, and Encode throws).
  void SetKind(ContentCoding coding, int level);
  ContentCoding Kind() const noexcept { return kind_; }

  // The encoded bytes of one piece. Flush makes everything given so far
  // decodable now; Finish ends the stream. Throws GZException or
  // BrotliException.
  std::string Encode(std::string_view input, EncodeEnd end, EncodeFlush flush);

  void Destroy() noexcept;

 private:
  struct ZlibState;
  struct BrotliState;

  ContentCoding kind_ = ContentCoding::None;
  std::unique_ptr<ZlibState> zlib_;
  std::unique_ptr<BrotliState> brotli_;
};

// With no coding a copy of the input, else encoder.Encode.
std::string EncodeBody(ContentEncoder& encoder, std::string_view input, EncodeEnd end, EncodeFlush flush);

}  // namespace bh
