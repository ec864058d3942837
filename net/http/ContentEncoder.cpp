#include "net/http/ContentEncoder.h"

#include <brotli/encode.h>
#include <zlib.h>

namespace bh {

namespace {

constexpr size_t kScratchBytes = 32768;

}  // namespace

struct ContentEncoder::ZlibState {
  bool initialised = false;
  z_stream stream{};
  ~ZlibState() {
    if (initialised) deflateEnd(&stream);
  }
};

struct ContentEncoder::BrotliState {
  BrotliEncoderState* encoder = nullptr;
  ~BrotliState() {
    if (encoder) BrotliEncoderDestroyInstance(encoder);
  }
};

const char* ContentCodingName(ContentCoding coding) noexcept {
  switch (coding) {
    case ContentCoding::Gzip:
    case ContentCoding::GzipToo: return "gzip";
    case ContentCoding::Deflate: return "deflate";
    case ContentCoding::Brotli: return "br";
    case ContentCoding::None: break;
  }
  return "";
}

ContentEncoder::ContentEncoder() = default;
ContentEncoder::~ContentEncoder() { Destroy(); }

void ContentEncoder::Destroy() noexcept {
  zlib_.reset();
  brotli_.reset();
}

void ContentEncoder::SetKind(ContentCoding coding, int level) {
  Destroy();
  kind_ = coding;
  switch (coding) {
    case ContentCoding::Gzip:
    case ContentCoding::GzipToo:
    case ContentCoding::Deflate: {
      auto state = std::make_unique<ZlibState>();
      const int windowBits = coding == ContentCoding::Deflate ? 15 : 31;
      const int zlibLevel = level < 0 ? 9 : (level > 9 ? 9 : level);
      if (deflateInit2(&state->stream, zlibLevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw GZException();
      }
      state->initialised = true;
      zlib_ = std::move(state);
      break;
    }
    case ContentCoding::Brotli: {
      auto state = std::make_unique<BrotliState>();
      state->encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
      if (state->encoder) {
        const int quality = level < 0 ? BROTLI_MAX_QUALITY : (level > BROTLI_MAX_QUALITY ? BROTLI_MAX_QUALITY : level);
        BrotliEncoderSetParameter(state->encoder, BROTLI_PARAM_QUALITY, static_cast<uint32_t>(quality));
        BrotliEncoderSetParameter(state->encoder, BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
        brotli_ = std::move(state);
      }
      break;
    }
    case ContentCoding::None:
      break;
  }
}

std::string ContentEncoder::Encode(std::string_view input, EncodeEnd end, EncodeFlush flush) {
  std::string result;
  switch (kind_) {
    case ContentCoding::None:
      return std::string(input);
    case ContentCoding::Gzip:
    case ContentCoding::GzipToo:
    case ContentCoding::Deflate: {
      if (!zlib_) throw GZException();
      z_stream& stream = zlib_->stream;
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      stream.avail_in = static_cast<uInt>(input.size());
      const int mode = end == EncodeEnd::Finish ? Z_FINISH : (flush == EncodeFlush::Yes ? Z_SYNC_FLUSH : Z_NO_FLUSH);
      std::string scratch(kScratchBytes, '\0');
      for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(scratch.data());
        stream.avail_out = static_cast<uInt>(scratch.size());
        const int status = deflate(&stream, mode);
        result.append(scratch.data(), scratch.size() - stream.avail_out);
        if ((status == Z_STREAM_END || status == Z_BUF_ERROR) && stream.avail_in == 0) break;
        if (status != Z_OK) throw GZException();
        // Output room left over means zlib has finished this piece.
        if (stream.avail_out != 0 && stream.avail_in == 0 && mode != Z_FINISH) break;
      }
      return result;
    }
    case ContentCoding::Brotli: {
      if (input.empty() && end == EncodeEnd::More && flush == EncodeFlush::No) return result;
      if (!brotli_) throw BrotliException();
      BrotliEncoderState* encoder = brotli_->encoder;
      const BrotliEncoderOperation operation =
          end == EncodeEnd::Finish ? BROTLI_OPERATION_FINISH
                                   : (flush == EncodeFlush::Yes ? BROTLI_OPERATION_FLUSH : BROTLI_OPERATION_PROCESS);
      size_t availableIn = input.size();
      const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(input.data());
      result.resize(kScratchBytes);
      size_t produced = 0;
      for (;;) {
        size_t availableOut = result.size() - produced;
        uint8_t* nextOut = reinterpret_cast<uint8_t*>(result.data()) + produced;
        if (!BrotliEncoderCompressStream(encoder, operation, &availableIn, &nextIn, &availableOut, &nextOut,
                                         nullptr)) {
          throw BrotliException();
        }
        produced = result.size() - availableOut;
        const bool unfinished = end == EncodeEnd::Finish && !BrotliEncoderIsFinished(encoder);
        if (availableIn == 0 && !BrotliEncoderHasMoreOutput(encoder) && !unfinished) break;
        if (availableOut == 0) result.resize(result.size() * 2);
      }
      result.resize(produced);
      return result;
    }
  }
  return result;
}

std::string EncodeBody(ContentEncoder& encoder, std::string_view input, EncodeEnd end, EncodeFlush flush) {
  if (encoder.Kind() == ContentCoding::None) return std::string(input);
  return encoder.Encode(input, end, flush);
}

}  // namespace bh
