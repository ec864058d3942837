#pragma once
// Reads one HTTP/1.x request from bytes that arrive piece by piece: the head
// under its size limit, then the body as its framing says, handing body
// bytes on as they come. Bytes after the request wait, under a limit, for
// the next request. The reader never guesses at framing another parser
// might read differently: such requests end in a fault.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "net/http/ChunkedBodyDecoder.h"
#include "net/http/HttpHeadScanner.h"
#include "net/http/HttpRequestHead.h"

namespace bh {

class HttpRequestReader {
 public:
  // Bytes of following requests kept while this one is answered.
  static constexpr size_t kMaxFollowingBytes = 65536;

  // Each call answers false when reading must stop at once; the reader may
  // then be destroyed inside the call and is not touched again.
  class Sink {
   public:
    virtual bool OnRequestHead(HttpRequestHead&& head, const HttpBodyFraming& framing) = 0;
    virtual bool OnRequestBody(std::string_view bytes) = 0;
    virtual bool OnRequestEnd(std::map<std::string, std::string>&& trailers) = 0;

   protected:
    ~Sink() = default;
  };

  enum class Outcome {
    NeedMore,  // the request is incomplete
    Complete,  // the request has been read; later bytes wait in Following()
    Fault,     // see Fault(); nothing more is read
    Stopped,   // a sink call asked to stop
  };

  Outcome Read(std::string_view bytes, Sink& sink);

  const HttpRequestFault& Fault() const noexcept { return fault_; }
  bool HeadRead() const noexcept { return phase_ != Phase::Head; }
  bool Complete() const noexcept { return phase_ == Phase::Complete; }
  bool Chunked() const noexcept { return framing_.kind == BodyFraming::Chunked; }
  // Whether a body byte or chunk has been taken.
  bool BodyStarted() const noexcept;
  uint64_t BodyReceived() const noexcept;
  // Body bytes still expected; -1 while a chunked body is in progress.
  int64_t BodyRemaining() const noexcept;
  // Offset of the empty line ending the head text.
  uint32_t HeadLength() const noexcept { return headLength_; }

  // The connection closes after this request: bytes after it are dropped,
  // not kept, and never end the exchange early.
  void DiscardFollowing() noexcept;
  std::string TakeFollowing() { return std::move(following_); }

 private:
  enum class Phase { Head, Body, Chunks, Complete, Failed };

  Outcome Failed(HttpRequestFault fault);
  Outcome KeepFollowing(std::string_view bytes);
  Outcome ReadHead(std::string_view& input, Sink& sink);

  Phase phase_ = Phase::Head;
  std::string buffered_;  // the incomplete head
  HttpHeadScanner scanner_;
  HttpBodyFraming framing_;
  int64_t lengthRemaining_ = 0;
  uint64_t lengthReceived_ = 0;
  ChunkedBodyDecoder chunks_;
  std::string following_;
  bool discardFollowing_ = false;
  uint32_t headLength_ = 0;
  HttpRequestFault fault_;
};

}  // namespace bh
