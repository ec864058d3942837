#pragma once
// A filter that cuts what is written into blocks, each followed by a SHA-1
// digest of its data and a key digest, and checks every block when reading.
// A block on the stream: the data length n (32-bit little-endian), n bytes
// of data, then SHA-1(data, SHA-1(name)).
#include <cstdint>
#include <string>

#include "core/Exception.h"
#include "files/stream/StreamFilter.h"

namespace bh {

class StreamSHA1HashVerifier : public StreamFilter {
 public:
  // A block's digest does not match; its bytes are not returned.
  class StreamHashFailException : public Exception {
   public:
    StreamHashFailException() : Exception("stream block digest mismatch") {}
  };

  // `blockSize`: the pending size at which Write sends a block.
  StreamSHA1HashVerifier(IStrm& next, std::string_view name, uint32_t blockSize);
  ~StreamSHA1HashVerifier() override = default;

  // Collects data until blockSize bytes are pending, then sends everything
  // pending as one block (a large write makes one large block).
  void Write(std::string_view data) override;
  // Sends what is pending as a block, then flushes the next stream.
  void Flush() override;
  uint64_t GetReadableBytes() override;
  std::string Read(uint64_t maxBytes, bool partialOk) override;

 private:
  void WriteBlock(std::string_view first, std::string_view second);
  std::string TakeVerified(uint64_t count);

  std::string keyDigest_;
  std::string pending_;
  std::string verified_;
  uint32_t blockSize_;
};

}  // namespace bh
