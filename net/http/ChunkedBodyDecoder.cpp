#include "net/http/ChunkedBodyDecoder.h"

#include <algorithm>

#include "base/text/TextCutting.h"

namespace bh {

namespace {

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedBodyDecoder::Result ChunkedBodyDecoder::Fail(NetErrorCode code) noexcept {
  state_ = State::Failed;
  code_ = code;
  return Result::Error;
}

bool ChunkedBodyDecoder::TakeLineByte(char c, size_t limit, NetErrorCode overflowCode, bool& failed) {
  if (lineHasCr_) {
    lineHasCr_ = false;
    if (c != '\n') {
      failed = true;
      code_ = neterr::kHttpChunkedEncodingError;
      return false;
    }
    return true;
  }
  if (c == '\r') {
    lineHasCr_ = true;
    return false;
  }
  // A bare LF would end the line for some parsers and not for others.
  if (c == '\n' || line_.size() >= limit) {
    failed = true;
    code_ = c == '\n' ? neterr::kHttpChunkedEncodingError : overflowCode;
    return false;
  }
  line_.push_back(c);
  return false;
}

// chunk-size [ BWS ";" chunk-ext ]: 1 to 16 hexadecimal digits, nothing
// before them; a zero size only as the single digit "0".
bool ChunkedBodyDecoder::ReadSizeLine() noexcept {
  const size_t semicolon = line_.find(';');
  const std::string_view size = std::string_view(line_).substr(0, semicolon);
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < size.size() && HexDigit(size[digits]) >= 0) {
    value = value * 16 + static_cast<uint64_t>(HexDigit(size[digits]));
    ++digits;
  }
  if (digits == 0 || digits > 16) return false;
  for (size_t i = digits; i < size.size(); ++i) {
    if (size[i] != ' ' && size[i] != '\t') return false;
  }
  if (value == 0 && digits != 1) return false;
  chunkRemaining_ = value;
  return true;
}

bool ChunkedBodyDecoder::AddTrailerLine() {
  const size_t colon = line_.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (IsBlank(line_[i])) return false;
  }
  std::string name = ToLowerAscii(line_.substr(0, colon));
  trailers_[std::move(name)] = TrimBlanks(TextSpan(std::string_view(line_).substr(colon + 1))).ToString();
  return true;
}

ChunkedBodyDecoder::Result ChunkedBodyDecoder::Decode(std::string_view& input, const DataSink& onData) {
  while (!input.empty()) {
    switch (state_) {
      case State::Done:
        return Result::Done;
      case State::Failed:
        return Result::Error;
      case State::Data: {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(chunkRemaining_, input.size()));
        chunkRemaining_ -= take;
        dataBytes_ += take;
        const std::string_view piece = input.substr(0, take);
        input.remove_prefix(take);
        if (chunkRemaining_ == 0) state_ = State::DataCr;
        if (!onData(piece)) return Result::Stopped;
        break;
      }
      case State::DataCr:
      case State::DataLf: {
        const char expected = state_ == State::DataCr ? '\r' : '\n';
        if (input.front() != expected) return Fail(neterr::kHttpChunkedEncodingError);
        input.remove_prefix(1);
        state_ = state_ == State::DataCr ? State::DataLf : State::SizeLine;
        break;
      }
      case State::SizeLine: {
        bool failed = false;
        const char c = input.front();
        input.remove_prefix(1);
        if (!TakeLineByte(c, kMaxSizeLine, neterr::kHttpChunkedEncodingError, failed)) {
          if (failed) return Fail(code_);
          break;
        }
        if (!ReadSizeLine()) return Fail(neterr::kHttpChunkedEncodingError);
        line_.clear();
        started_ = true;
        state_ = chunkRemaining_ == 0 ? State::TrailerLine : State::Data;
        break;
      }
      case State::TrailerLine: {
        bool failed = false;
        const char c = input.front();
        input.remove_prefix(1);
        // Room for this line with its CR LF among all trailer lines.
        const size_t used = std::min(trailerBytes_ + 2, kMaxTrailerBytes);
        const size_t room = kMaxTrailerBytes - used;
        if (!TakeLineByte(c, room, neterr::kHttpRequestHeaderOverflow, failed)) {
          if (failed) return Fail(code_);
          break;
        }
        if (line_.empty()) {
          state_ = State::Done;
          return Result::Done;
        }
        trailerBytes_ += line_.size() + 2;
        if (!AddTrailerLine()) return Fail(neterr::kHttpChunkedEncodingError);
        line_.clear();
        break;
      }
    }
  }
  if (state_ == State::Done) return Result::Done;
  if (state_ == State::Failed) return Result::Error;
  return Result::NeedMore;
}

}  // namespace bh
