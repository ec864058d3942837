#include "net/http/client/HttpClientCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/lifetime/RefCounted.h"
#include "core/usage/AllocCategoryScope.h"
#include "core/object/PropertyMap.h"
#include "files/stream/CompressionException.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpText.h"
#include "net/http/client/HttpClientSettings.h"

namespace bh {
namespace {

constexpr uint64_t kAllBits = ~uint64_t{0};

std::string_view CutBelow21(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 0x21) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x21) text.remove_suffix(1);
  return text;
}

// 1 to 16 hexadecimal digits; anything else reads as 0.
uint64_t ChunkSize(std::string_view text) {
  if (text.empty() || text.size() > 16) return 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  }
  return ParseHex64(text);
}

std::string HeaderToken(const ResponseHead& head, std::string_view name) {
  const Value* entry = head.headers.FindByName(name);
  if (entry == nullptr) return {};
  return ToLowerAscii(std::string(CutBelow21(entry->GetString())));
}

bool MatchesKey(const Value& key, uint32_t id) {
  if (key.Type() == ValueType::UInt64 && (key.AsUInt64() >> 32) != 0) return false;
  if (key.Type() == ValueType::Int64 && (static_cast<uint64_t>(key.AsInt64()) >> 32) != 0) return false;
  return key.IsInteger() && ValueLow32(key) == id;
}

}  // namespace

std::string InflateAll(z_stream_s* stream, const char* first, const char* last, uint64_t limit) {
  std::string text;
  if (first == last) return text;
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first));
  stream->avail_in = static_cast<uInt>(last - first);
  stream->total_in = 0;
  stream->total_out = 0;
  char buffer[HttpClientCodec::kInflateStep];
  for (;;) {
    if (text.size() > limit) throw BodyLimitExceeded{};
    stream->next_out = reinterpret_cast<Bytef*>(buffer);
    stream->avail_out = sizeof buffer;
    const int result = inflate(stream, Z_SYNC_FLUSH);
    text.append(buffer, sizeof buffer - stream->avail_out);
    if (result == Z_STREAM_END || result == Z_BUF_ERROR) {
      if (stream->avail_in == 0) break;
      throw GZException();
    }
    if (result != Z_OK) throw GZException();
  }
  if (text.size() > limit) throw BodyLimitExceeded{};
  return text;
}

InterfacePtr<IHTTPClientSocket> CreateHttpClientCodec(InterfacePtr<IStrmSocket> below, uint64_t bodyLimit,
                                                      BodyCodings codings) {
  assert(OnNetworkMainThread());
  auto* codec = new RefCounted<HttpClientCodec>();
  InterfacePtr<IHTTPClientSocket> result(static_cast<IHTTPClientSocket*>(codec));
  codec->passCodings_ = codings == BodyCodings::PassThrough;
  codec->bodyLimit_ = bodyLimit != 0 ? bodyLimit : uint64_t{g_httpClientMaxBodyMegabytes} << 20;
  if (!codec->RestartInflater(codec->gzipInflater_, 31) || !codec->RestartInflater(codec->deflateInflater_, 15)) {
    throw GZException();
  }
  codec->link_.Attach(std::move(below));
  if (codec->link_) codec->Below()->RequestWritable();
  return result;
}

HttpClientCodec::HttpClientCodec() : link_(*this, *Self()) {}

HttpClientCodec::~HttpClientCodec() {
  user_ = nullptr;
  CloseBelow();
  EndInflater(gzipInflater_);
  EndInflater(deflateInflater_);
  delete gzipInflater_.stream;
  delete deflateInflater_.stream;
}

void* HttpClientCodec::Cast(InterfaceId id) {
  if (id == ISocket::kId || id == IStrmSocket::kId) return static_cast<IStrmSocket*>(this);
  if (id == IObj::kId) return static_cast<IProp*>(this);
  return ObjectImpl::Cast(id);
}

uint32_t HttpClientCodec::SocketPendingOutput(Sink&) {
  uint64_t pending = pendingOutput_.size();
  if (sendLeft_ != 0 && user_ != nullptr) pending += user_->PendingBytes();
  return static_cast<uint32_t>(std::min<uint64_t>(pending, UINT32_MAX));
}

PackedAddress HttpClientCodec::GetLocalAddress() { return link_ ? Below()->GetLocalAddress() : PackedAddress(); }
PackedAddress HttpClientCodec::GetRemoteAddress() { return link_ ? Below()->GetRemoteAddress() : PackedAddress(); }

void HttpClientCodec::SetUser(IObj* user) { user_ = CastTo<IHTTPClientSocketUser>(user); }

ISocketUser* HttpClientCodec::GetUser() { return user_; }

void HttpClientCodec::CloseBelow() {
  link_.Detach();
}

void HttpClientCodec::Close() {
  InterfacePtr<IObj> hold(Self());
  user_ = nullptr;
  CloseBelow();
}

void HttpClientCodec::RequestWritable() {
  if (link_) Below()->RequestWritable();
}

Value HttpClientCodec::Set(const Value& key, Value value) {
  const bool request = MatchesKey(key, kRequestTextObserverKey);
  if (request || MatchesKey(key, kResponseHeadObserverKey)) {
    ValueFunction observer = value.Type() == ValueType::Function ? value.GetFunction() : ValueFunction();
    (request ? requestTextObserver_ : responseHeadObserver_) = std::move(observer);
    return Value(int32_t{1});
  }
  return ForwardedProperties::Set(key, std::move(value));
}

std::string HttpClientCodec::Send(std::string&& bytes) {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  if (sendLeft_ == 0 || !link_) return std::move(bytes);
  const size_t take = static_cast<size_t>(std::min<uint64_t>(sendLeft_, bytes.size()));
  std::string beyond = bytes.substr(take);
  bytes.resize(take);
  std::string rest = Below()->Send(std::move(bytes));
  sendLeft_ -= take - rest.size();
  rest += beyond;
  if (sendLeft_ == 0 && link_) Below()->RequestWritable();
  return rest;
}

void HttpClientCodec::OnWritable() {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  InterfacePtr<IObj> hold(Self());
  for (;;) {
    if (!pendingOutput_.empty()) {
      if (!link_) return;
      pendingOutput_ = Below()->Send(std::move(pendingOutput_));
      if (!pendingOutput_.empty()) return;
    }
    if (sendLeft_ != 0) {
      if (user_ == nullptr) return;
      user_->SendBody();
      if (user_ == nullptr || sendLeft_ != 0) return;
    }
    if (user_ == nullptr) return;
    RequestHead head = user_->TakeRequestHead();
    if (user_ == nullptr || head.IsEmpty()) return;
    sendLeft_ = head.contentLength;
    pendingOutput_ = BuildRequestText(head);
    if (requestTextObserver_) {
      requestTextObserver_(Value(pendingOutput_));
      if (user_ == nullptr) return;
    }
  }
}

bool HttpClientCodec::RestartInflater(Inflater& inflater, int windowBits) {
  EndInflater(inflater);
  if (inflater.stream == nullptr) inflater.stream = new z_stream_s();
  *inflater.stream = z_stream_s();
  if (inflateInit2(inflater.stream, windowBits) != Z_OK) return false;
  inflater.active = true;
  return true;
}

void HttpClientCodec::EndInflater(Inflater& inflater) {
  if (inflater.active) inflateEnd(inflater.stream);
  inflater.active = false;
}

void HttpClientCodec::SwitchDecodersOff() {
  gzipOn_ = false;
  deflateOn_ = false;
  EndInflater(gzipInflater_);
  EndInflater(deflateInflater_);
}

bool HttpClientCodec::EndResponse(PropertyMap trailers) {
  SwitchDecodersOff();
  if (user_ == nullptr) return false;
  user_->OnResponseEnd(std::move(trailers));
  return user_ != nullptr;
}

bool HttpClientCodec::DeliverBody(const char* first, size_t count) {
  bodyReceived_ += count;
  if (bodyReceived_ > bodyLimit_) {
    ReportError(neterr::kHttpResponseBodyOverflow);
    return false;
  }
  std::string decoded;
  Inflater* inflater = gzipOn_ ? &gzipInflater_ : deflateOn_ ? &deflateInflater_ : nullptr;
  if (inflater != nullptr) {
    try {
      decoded = InflateAll(inflater->stream, first, first + count, bodyLimit_ - bodyDecoded_);
    } catch (const BodyLimitExceeded&) {
      ReportError(neterr::kHttpResponseBodyOverflow);
      return false;
    } catch (const CompressionException&) {
      ReportError(neterr::kHttpGzipError);
      return false;
    }
    bodyDecoded_ += decoded.size();
  } else {
    decoded.assign(first, count);
  }
  if (user_ == nullptr) return false;
  user_->OnData(std::move(decoded));
  return user_ != nullptr;
}

void HttpClientCodec::OnReceived(std::string&& bytes) {
  AllocCategoryScope usage(kUsageCategory, kUsageSubcategory);
  InterfacePtr<IObj> hold(Self());
  std::string input;
  if (!pendingInput_.empty()) {
    input = std::move(pendingInput_);
    pendingInput_.clear();
    input += bytes;
  } else {
    input = std::move(bytes);
  }
  size_t at = 0;
  Process(input, at);
}

bool HttpClientCodec::Process(std::string& input, size_t& at) {
  while (at < input.size() && user_ != nullptr) {
    bool wait = false;
    if (chunked_) {
      if (!ChunkedStep(input, at, wait)) return false;
      if (wait) return true;
      continue;
    }
    const uint64_t count = input.size() - at;
    if (bodyLeft_ >= count) {
      if (bodyLeft_ != kAllBits) bodyLeft_ -= count;
      const char* first = input.data() + at;
      at = input.size();
      if (!DeliverBody(first, static_cast<size_t>(count))) return false;
      if (bodyLeft_ == 0) return EndResponse({});
      return true;
    }
    if (bodyLeft_ > 0) {
      const size_t take = static_cast<size_t>(bodyLeft_);
      bodyLeft_ = 0;
      const char* first = input.data() + at;
      at += take;
      if (!DeliverBody(first, take)) return false;
      if (!EndResponse({})) return false;
      continue;
    }
    if (!HeadStep(input, at, wait)) return false;
    if (wait) return true;
  }
  return user_ != nullptr;
}

bool HttpClientCodec::ChunkedStep(std::string& input, size_t& at, bool& wait) {
  const uint64_t count = input.size() - at;
  if (chunkLeft_ >= count) {
    chunkLeft_ -= count;
    if (bodyLeft_ != kAllBits) bodyLeft_ -= count;
    const char* first = input.data() + at;
    at = input.size();
    wait = true;
    return DeliverBody(first, static_cast<size_t>(count));
  }
  if (chunkLeft_ != 0) {
    const size_t take = static_cast<size_t>(chunkLeft_);
    if (bodyLeft_ != kAllBits) bodyLeft_ -= take;
    chunkLeft_ = 0;
    const char* first = input.data() + at;
    at += take;
    if (!DeliverBody(first, take)) return false;
  }
  while (lineBreakLeft_ != 0) {
    if (at == input.size()) {
      wait = true;
      return true;
    }
    const char expected = lineBreakLeft_ % 2 == 0 ? '\r' : '\n';
    if (input[at] == expected) {
      ++at;
      --lineBreakLeft_;
      continue;
    }
    if (!inTrailers_) {
      ReportError(neterr::kHttpChunkedEncodingError);
      return false;
    }
    if (trailerText_.size() > kMaxTrailerBytes) {
      ReportError(neterr::kHttpResponseHeaderOverflow);
      return false;
    }
    if (lineBreakLeft_ == 3) {
      trailerText_ += '\r';
    } else if (lineBreakLeft_ == 2) {
      if (!trailerText_.empty()) trailerText_ += "\r\n";
    } else if (lineBreakLeft_ == 1) {
      trailerText_ += trailerText_.empty() ? "\r" : "\r\n\r";
    }
    trailerText_ += input[at];
    ++at;
    lineBreakLeft_ = 4;
  }
  if (!inTrailers_) {
    const size_t lineEnd = input.find("\r\n", at);
    if (lineEnd == std::string::npos) {
      pendingInput_ = input.substr(at);
      at = input.size();
      if (pendingInput_.size() > kMaxChunkLineBytes) {
        ReportError(neterr::kHttpChunkedEncodingError);
        return false;
      }
      wait = true;
      return true;
    }
    std::string_view line(input.data() + at, lineEnd - at);
    at = lineEnd + 2;
    line = line.substr(0, line.find(';'));
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    const uint64_t size = ChunkSize(line);
    if (size == 0) {
      if (line != "0") {
        ReportError(neterr::kHttpChunkedEncodingError);
        return false;
      }
      inTrailers_ = true;
      lineBreakLeft_ = 2;
      return true;
    }
    if (size > bodyLeft_) {
      ReportError(neterr::kHttpChunkedEncodingError);
      return false;
    }
    chunkLeft_ = size;
    lineBreakLeft_ = 2;
    return true;
  }
  if (bodyLeft_ == kAllBits) {
    bodyLeft_ = 0;
  } else if (bodyLeft_ != 0) {
    ReportError(neterr::kHttpChunkedEncodingError);
    return false;
  }
  PropertyMap trailers;
  for (const std::string& line : SplitLines(std::string_view(trailerText_), EmptyLines::Drop)) {
    const size_t colon = line.find(':');
    const std::string_view name =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(0, colon);
    const std::string_view value =
        colon == std::string::npos ? std::string_view(line) : std::string_view(line).substr(colon + 1);
    std::string_view trimmed = value;
    while (!trimmed.empty() && IsBlank(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
    trailers.Set(Value(ToLowerAscii(std::string(CutBelow21(name)))), Value(std::string(trimmed)));
  }
  trailerText_.clear();
  chunked_ = false;
  inTrailers_ = false;
  return EndResponse(std::move(trailers));
}

bool HttpClientCodec::HeadStep(std::string& input, size_t& at, bool& wait) {
  const size_t end = input.find("\r\n\r\n", at);
  if (end == std::string::npos) {
    pendingInput_ = input.substr(at);
    at = input.size();
    if (pendingInput_.size() > kMaxHeadBytes) {
      ReportError(neterr::kHttpResponseHeaderOverflow);
      return false;
    }
    wait = true;
    return true;
  }
  const std::string_view text(input.data() + at, end - at);
  if (responseHeadObserver_) {
    responseHeadObserver_(Value(text));
    if (user_ == nullptr) return false;
  }
  ResponseHead head = ParseResponseHead(text);
  at = end + 4;
  const bool bodyless = head.status == 204 || head.status == 304 || (head.status >= 100 && head.status <= 199);
  const std::string transfer = HeaderToken(head, "transfer-encoding");
  if (transfer == "chunked") {
    chunked_ = true;
    bodyLeft_ = kAllBits;
  } else if (!transfer.empty()) {
    ReportError(neterr::kHttpUnsupportedTransferEncoding);
    return false;
  } else if (!bodyless && !HasValidContentLength(head)) {
    // Two lengths, or one that is not a number, leave the body's end
    // unknown; reading on would mistake body bytes for the next response.
    ReportError(neterr::kHttpInvalidContentLength);
    return false;
  } else {
    bodyLeft_ = head.contentLength < 0 ? kAllBits : static_cast<uint64_t>(head.contentLength);
  }
  const std::string coding = passCodings_ ? std::string() : HeaderToken(head, "content-encoding");
  if (coding == "gzip") {
    gzipOn_ = true;
    if (!RestartInflater(gzipInflater_, 31)) {
      ReportError(neterr::kHttpGzipError);
      return false;
    }
  } else if (coding == "deflate") {
    deflateOn_ = true;
    if (!RestartInflater(deflateInflater_, 15)) {
      ReportError(neterr::kHttpGzipError);
      return false;
    }
  } else if (!coding.empty() && coding != "identity") {
    ReportError(neterr::kHttpUnsupportedContentEncoding);
    return false;
  }
  bodyReceived_ = 0;
  bodyDecoded_ = 0;
  if (gzipOn_ || deflateOn_) head.contentLength = -1;
  user_->OnResponseHead(std::move(head));
  if (user_ == nullptr) return false;
  if (bodyLeft_ == 0 && !chunked_) return EndResponse({});
  return true;
}

void HttpClientCodec::ReportError(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  if (code == 0 && !chunked_ && bodyLeft_ == kAllBits) {
    bodyLeft_ = 0;
    if (!EndResponse({})) return;
  }
  CloseBelow();
  IHTTPClientSocketUser* former = user_;
  user_ = nullptr;
  if (former != nullptr) former->OnClosed(code);
}

}  // namespace bh
