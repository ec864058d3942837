#pragma once
// Directory requests: the three documents the onion directory fetches
// (consensus, microdescriptors, authority certificates), each over a TCP
// connection of its own to a directory port, written as raw HTTP/1.0
// requests and read with a bound on the body. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetError.h"
#include "net/address/PackedAddress.h"

namespace bh {

inline constexpr uint64_t kMaxDirectoryReply = 9'999'999;
inline constexpr uint32_t kDirectoryRequestTimeoutSeconds = 45;
// Two unusable diffs within this many milliseconds make the next consensus
// request ask for the whole document.
inline constexpr uint32_t kBadDiffQuietMs = 180'000;

struct ConsensusRequest {
  std::string text;
  std::string hashSent;  // the digest named in the diff header, or empty
};

// `lastBadDiff2` and `nowMs` are low 32 bits of the monotonic millisecond
// clock (0: no second bad diff recorded).
ConsensusRequest ConsensusRequestText(const PackedAddress& server, std::string_view consensusHash,
                                      uint32_t lastBadDiff2, uint32_t nowMs);
// The digests in the order given (the caller keeps them sorted).
std::string MicrodescRequestText(const PackedAddress& server, const std::vector<std::string>& digests);
std::string CertsRequestText(const PackedAddress& server);

// The running body count of one reply: whether a chunk keeps the reply
// within the limit, given the client's count of bytes still expected (all
// bits set when the reply announced no length).
class ReplyLimit {
 public:
  [[nodiscard]] bool Accept(size_t chunk, uint64_t remaining) {
    received_ += static_cast<uint32_t>(chunk);
    return uint64_t{received_} + remaining <= kMaxDirectoryReply;
  }

 private:
  uint32_t received_ = 0;
};

// Answers 0 to read the body, or the code that ends the request:
// kUnmodifiedReply ends it without a body and without a failure.
inline constexpr NetErrorCode kUnmodifiedReply = 304;
using DirectoryHeadCheck = std::function<NetErrorCode(uint32_t status)>;
// The body of a complete reply (code 0), or the failure.
using DirectoryReplyDone = std::function<void(std::string body, NetErrorCode code)>;

// Optional observers: the end of the connection attempt (either way), and
// the size of each body chunk kept.
struct DirectoryRequestHooks {
  std::function<void()> connected;
  std::function<void(size_t bytes)> bodyBytes;
};

// Connects to `server`, sends `requestText` and reads the reply. `done` is
// called exactly once unless the returned cancel handle is called first.
std::function<void()> StartDirectoryRequest(const PackedAddress& server, std::string requestText,
                                            DirectoryHeadCheck checkHead, DirectoryReplyDone done,
                                            DirectoryRequestHooks hooks = {});

}  // namespace bh
