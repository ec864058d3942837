#include "net/http/HttpRequestReader.h"

#include <algorithm>

namespace bh {

bool HttpRequestReader::BodyStarted() const noexcept {
  return framing_.kind == BodyFraming::Chunked ? chunks_.Started() : lengthReceived_ != 0;
}

uint64_t HttpRequestReader::BodyReceived() const noexcept {
  return framing_.kind == BodyFraming::Chunked ? chunks_.DataBytes() : lengthReceived_;
}

int64_t HttpRequestReader::BodyRemaining() const noexcept {
  if (phase_ == Phase::Chunks) return -1;
  return phase_ == Phase::Body ? lengthRemaining_ : 0;
}

void HttpRequestReader::DiscardFollowing() noexcept {
  discardFollowing_ = true;
  // While the head's sink runs, following_ holds the bytes after the head,
  // which may be this request's body; only after the request are they
  // another request's.
  if (phase_ == Phase::Complete || phase_ == Phase::Failed) following_.clear();
}

HttpRequestReader::Outcome HttpRequestReader::Failed(HttpRequestFault fault) {
  phase_ = Phase::Failed;
  fault_ = fault;
  buffered_.clear();
  following_.clear();
  return Outcome::Fault;
}

HttpRequestReader::Outcome HttpRequestReader::KeepFollowing(std::string_view bytes) {
  if (discardFollowing_) return Outcome::Complete;
  if (following_.size() + bytes.size() > kMaxFollowingBytes) {
    return Failed({0, neterr::kHttpRequestPipelineOverflow});
  }
  following_.append(bytes);
  return Outcome::Complete;
}

HttpRequestReader::Outcome HttpRequestReader::ReadHead(std::string_view& input, Sink& sink) {
  // Only an incomplete head is copied; a head that arrives whole is read
  // where it lies.
  std::string_view all = input;
  if (!buffered_.empty()) {
    buffered_.append(input);
    all = buffered_;
  }
  switch (scanner_.Scan(all)) {
    case HttpHeadScanner::Result::NeedMore:
      if (buffered_.empty()) buffered_.assign(input);
      input = {};
      return Outcome::NeedMore;
    case HttpHeadScanner::Result::Overflow:
      // RFC 6585: the client learns why before the connection closes.
      return Failed({431, neterr::kHttpRequestHeaderOverflow});
    case HttpHeadScanner::Result::BareLineBreak:
      return Failed({400, neterr::kHttpUnexpectedRequest});
    case HttpHeadScanner::Result::Done:
      break;
  }
  HttpRequestHead head;
  HttpRequestFault fault =
      ParseRequestHead(all.substr(scanner_.HeadBegin(), scanner_.HeadLength()), head);
  if (!fault) {
    framing_ = DecideBodyFraming(head);
    fault = framing_.fault;
  }
  if (fault) return Failed(fault);
  headLength_ = static_cast<uint32_t>(scanner_.HeadLength());
  // The bytes after the head wait in following_ while the sink runs, so a
  // sink that stops reading (an upgrade, a hand-over) can still take them.
  following_.assign(all.substr(scanner_.HeadEnd()));
  buffered_.clear();
  input = {};
  switch (framing_.kind) {
    case BodyFraming::None: phase_ = Phase::Complete; break;
    case BodyFraming::Length:
      phase_ = Phase::Body;
      lengthRemaining_ = framing_.length;
      break;
    case BodyFraming::Chunked: phase_ = Phase::Chunks; break;
  }
  if (!sink.OnRequestHead(std::move(head), framing_)) return Outcome::Stopped;
  if (phase_ == Phase::Complete && !sink.OnRequestEnd({})) return Outcome::Stopped;
  return Outcome::NeedMore;
}

HttpRequestReader::Outcome HttpRequestReader::Read(std::string_view bytes, Sink& sink) {
  std::string_view input = bytes;
  std::string carried;  // bytes after the head, moved out of following_
  for (;;) {
    switch (phase_) {
      case Phase::Failed:
        return Outcome::Fault;
      case Phase::Complete:
        return KeepFollowing(input);
      case Phase::Head: {
        if (input.empty()) return Outcome::NeedMore;
        const Outcome outcome = ReadHead(input, sink);
        if (outcome != Outcome::NeedMore) return outcome;
        if (phase_ == Phase::Head) return Outcome::NeedMore;
        carried = std::move(following_);
        following_.clear();
        input = carried;
        if (phase_ == Phase::Complete) {
          if (input.empty()) return Outcome::Complete;
          return KeepFollowing(input);
        }
        break;
      }
      case Phase::Body: {
        if (input.empty()) return Outcome::NeedMore;
        const size_t take = static_cast<size_t>(std::min<int64_t>(lengthRemaining_, static_cast<int64_t>(input.size())));
        const std::string_view piece = input.substr(0, take);
        input.remove_prefix(take);
        lengthRemaining_ -= static_cast<int64_t>(take);
        lengthReceived_ += take;
        if (lengthRemaining_ == 0) phase_ = Phase::Complete;
        if (!sink.OnRequestBody(piece)) return Outcome::Stopped;
        if (phase_ == Phase::Complete) {
          if (!sink.OnRequestEnd({})) return Outcome::Stopped;
          return input.empty() ? Outcome::Complete : KeepFollowing(input);
        }
        break;
      }
      case Phase::Chunks: {
        if (input.empty()) return Outcome::NeedMore;
        const auto result = chunks_.Decode(input, [&sink](std::string_view piece) { return sink.OnRequestBody(piece); });
        switch (result) {
          case ChunkedBodyDecoder::Result::Stopped:
            return Outcome::Stopped;
          case ChunkedBodyDecoder::Result::NeedMore:
            return Outcome::NeedMore;
          case ChunkedBodyDecoder::Result::Error:
            return Failed({chunks_.Code() == neterr::kHttpRequestHeaderOverflow ? 0u : 400u, chunks_.Code()});
          case ChunkedBodyDecoder::Result::Done:
            phase_ = Phase::Complete;
            if (!sink.OnRequestEnd(chunks_.TakeTrailers())) return Outcome::Stopped;
            return input.empty() ? Outcome::Complete : KeepFollowing(input);
        }
        break;
      }
    }
  }
}

}  // namespace bh
