#pragma once
// Turns a handler's reply (head, body pieces, end) into the bytes of an
// HTTP/1.x reply: picks the content coding, the framing (known length,
// chunks, or the end of the connection) and the connection headers. It
// writes into strings; pacing the output on the socket is the connection's.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "net/http/ContentEncoder.h"
#include "net/http/HttpReplyHead.h"

namespace bh {

class CompressionTable;
struct CompressionSettings;

// What the reply depends on from its request and the server.
struct ReplyRequestFacts {
  uint32_t requestVersion = 110;
  bool headRequest = false;
  bool closeAfterReply = false;
  const std::set<std::string>* acceptedCodings = nullptr;  // none: no compression
  const CompressionTable* table = nullptr;
  const CompressionSettings* compression = nullptr;  // the levels
};

class HttpReplyWriter {
 public:
  // Bodies of known length up to this size are never compressed.
  static constexpr int64_t kMaxUncompressedLength = 99;

  // The head and the first body bytes. Ignored (empty) after the first call.
  std::string Start(HttpReplyHead head, std::string body, const ReplyRequestFacts& facts);
  // As Start, but a first body piece of kSeparateBodyBytes or more is put
  // in `separateBody` instead of being copied behind the head; the head
  // (with any shorter piece behind it) is returned.
  std::string Start(HttpReplyHead head, std::string body, const ReplyRequestFacts& facts, std::string& separateBody);
  static constexpr size_t kSeparateBodyBytes = 64 * 1024;
  // Encoded body bytes of one more piece, framed as a chunk when the reply
  // is chunked; bytes beyond the declared length go to `excess`.
  std::string Write(std::string_view data, std::string& excess);
  // Body bytes encoded but not framed, for callers that gather small pieces
  // into one chunk; FrameChunk frames them.
  std::string EncodePiece(std::string_view data, std::string& excess);
  static std::string FrameChunk(std::string_view data);
  // A reply that has gone out whole hands its buffer back, and the next
  // Start writes its head and first bytes into it: with thousands of
  // connections each sending a reply of a kilobyte or more, a fresh buffer
  // per reply is an allocation too large for the allocator's per-thread
  // cache. Per thread; buffers larger than kSeparateBodyBytes are freed.
  static void ReturnBuffer(std::string&& buffer);
  // Ends a reply of unknown length: the encoder's last bytes and, when
  // chunked, the last chunk and trailers. Empty for a known length.
  std::string End(const std::map<std::string, std::string>& trailers);

  bool Started() const noexcept { return started_; }
  uint32_t Status() const noexcept { return status_; }
  bool Chunked() const noexcept { return chunked_; }
  bool Upgraded() const noexcept { return upgraded_; }
  bool CloseAfterReply() const noexcept { return closeAfterReply_; }
  // Body bytes still to send; -1 while the length is unknown.
  int64_t Remaining() const noexcept { return remaining_; }
  // The declared length of the reply; -1 when unknown.
  int64_t Length() const noexcept { return length_; }
  // Body bytes put on the wire so far, as coded (compressed when a coding
  // was chosen), without the head and chunk framing; 0 for a HEAD request.
  uint64_t BodyBytesSent() const noexcept { return bodyBytesSent_; }
  ContentCoding Coding() const noexcept { return encoder_.Kind(); }

 private:
  // Adds coded body bytes to the count on their way out.
  std::string Counted(std::string encoded);

  bool started_ = false;
  uint32_t status_ = 0;
  bool headRequest_ = false;
  bool chunked_ = false;
  bool upgraded_ = false;
  bool closeAfterReply_ = false;
  int64_t remaining_ = 0;
  int64_t length_ = -1;
  uint64_t bodyBytesSent_ = 0;
  ContentEncoder encoder_;
};

// Header look-ups that ignore ASCII case in the name, as HTTP does.
std::map<std::string, std::string>::iterator FindHeader(std::map<std::string, std::string>& headers,
                                                        std::string_view name);
void EraseHeader(std::map<std::string, std::string>& headers, std::string_view name);

}  // namespace bh
