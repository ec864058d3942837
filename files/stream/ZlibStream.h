#pragma once
// A filter that compresses what is written and decompresses what is read,
// in gzip framing. The written form is a gzip header and deflate blocks
// that end at sync points; it is never finished with a final block or the
// gzip trailer, and reads back through another ZlibStream all the same.
#include <memory>
#include <string>

#include "files/stream/CompressionException.h"
#include "files/stream/StreamFilter.h"

namespace bh {

class ZlibStream : public StreamFilter {
 public:
  // Throws GZException when zlib refuses to start.
  explicit ZlibStream(IStrm& next);
  ~ZlibStream() override;

  // Compresses everything pending and writes it to the next stream; with
  // `force` also when nothing is pending. The owner of a written chain calls
  // Deflate(true) once at the end, then Flush on the next stream.
  void Deflate(bool force);

  void Write(std::string_view data) override;
  void Flush() override;
  // Always 0: the decompressed size is not known ahead.
  uint64_t GetReadableBytes() override { return 0; }
  std::string Read(uint64_t maxBytes, bool partialOk) override;

 private:
  struct State;
  void Inflate(const char* input, size_t length);

  std::unique_ptr<State> state_;
  bool writingStarted_ = false;
  bool readingStarted_ = false;
  std::string decoded_;
  std::string pending_;
};

}  // namespace bh
