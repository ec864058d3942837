#pragma once
// Decodes a chunked request body (RFC 9112 section 7.1) from bytes that
// arrive piece by piece. Data bytes are handed on as they arrive; only an
// incomplete size line or trailer line is kept, each under a hard limit.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "net/NetError.h"

namespace bh {

class ChunkedBodyDecoder {
 public:
  static constexpr size_t kMaxSizeLine = 2048;
  static constexpr size_t kMaxTrailerBytes = 65535;

  // Stopped: the sink asked to stop; the decoder may be gone and is not
  // touched again by this call.
  enum class Result { NeedMore, Done, Error, Stopped };
  // Answers false to stop decoding at once (the decoder's owner may then be
  // destroyed inside the sink).
  using DataSink = std::function<bool(std::string_view)>;

  // Takes bytes from the front of `input`. At Done the body has ended and
  // `input` holds the bytes after it (the next request); at Error, Code()
  // tells why and the connection must not be read further.
  Result Decode(std::string_view& input, const DataSink& onData);

  NetErrorCode Code() const noexcept { return code_; }
  std::map<std::string, std::string> TakeTrailers() { return std::move(trailers_); }
  uint64_t DataBytes() const noexcept { return dataBytes_; }
  // Whether any chunk (or the last chunk) has been read.
  bool Started() const noexcept { return started_; }

 private:
  enum class State { SizeLine, Data, DataCr, DataLf, TrailerLine, Done, Failed };

  Result Fail(NetErrorCode code) noexcept;
  // Adds one byte to the current line; answers true once the line (without
  // CR LF) is complete.
  bool TakeLineByte(char c, size_t limit, NetErrorCode overflowCode, bool& failed);
  bool ReadSizeLine() noexcept;
  bool AddTrailerLine();

  State state_ = State::SizeLine;
  std::string line_;
  bool lineHasCr_ = false;
  uint64_t chunkRemaining_ = 0;
  uint64_t dataBytes_ = 0;
  size_t trailerBytes_ = 0;
  bool started_ = false;
  std::map<std::string, std::string> trailers_;
  NetErrorCode code_ = 0;
};

}  // namespace bh
