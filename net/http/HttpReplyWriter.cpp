#include "net/http/HttpReplyWriter.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/text/TextCutting.h"
#include "net/http/CompressionTable.h"
#include "net/http/HttpServerSettings.h"

namespace bh {

namespace {

bool HasBody(uint32_t status) noexcept { return status >= 200 && status != 204 && status != 304; }

bool HeaderIs(std::map<std::string, std::string>& headers, std::string_view name, std::string_view value) {
  const auto it = FindHeader(headers, name);
  return it != headers.end() && EqualsNoCase(std::string_view(it->second), value);
}

// Adds Accept-Encoding to Vary unless it is listed already.
void AddVary(std::map<std::string, std::string>& headers) {
  const auto it = FindHeader(headers, "Vary");
  if (it == headers.end()) {
    headers["Vary"] = "Accept-Encoding";
    return;
  }
  for (const std::string& token : SplitString(it->second, ',')) {
    const TextSpan trimmed = TrimBlanks(TextSpan(token));
    if (EqualsNoCase(trimmed, "Accept-Encoding") || EqualsNoCase(trimmed, "*")) return;
  }
  it->second += ", Accept-Encoding";
}

int LevelFor(ContentCoding coding, const CompressionSettings* settings) {
  if (!settings) return 0;
  switch (coding) {
    case ContentCoding::Brotli: return settings->brLevel < 0 ? 0 : std::min(settings->brLevel, 11);
    case ContentCoding::Gzip: return settings->gzipLevel < 0 ? 0 : std::min(settings->gzipLevel, 9);
    case ContentCoding::Deflate: return settings->deflateLevel < 0 ? 0 : std::min(settings->deflateLevel, 9);
    default: return 0;
  }
}

// Buffers of replies sent whole, for the next replies.
constexpr size_t kMaxPooledBuffers = 64;
thread_local std::vector<std::string> tReplyBuffers;

std::string TakeBuffer() {
  if (tReplyBuffers.empty()) return {};
  std::string buffer = std::move(tReplyBuffers.back());
  tReplyBuffers.pop_back();
  return buffer;
}

}  // namespace

void HttpReplyWriter::ReturnBuffer(std::string&& buffer) {
  // Small buffers cost the allocator little; large ones would hold memory.
  if (buffer.capacity() < 512 || buffer.capacity() > kSeparateBodyBytes + 256) return;
  if (tReplyBuffers.size() >= kMaxPooledBuffers) return;
  buffer.clear();
  tReplyBuffers.push_back(std::move(buffer));
}

std::map<std::string, std::string>::iterator FindHeader(std::map<std::string, std::string>& headers,
                                                        std::string_view name) {
  const auto exact = headers.find(std::string(name));
  if (exact != headers.end()) return exact;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (EqualsNoCase(std::string_view(it->first), name)) return it;
  }
  return headers.end();
}

void EraseHeader(std::map<std::string, std::string>& headers, std::string_view name) {
  for (auto it = headers.begin(); it != headers.end();) {
    it = EqualsNoCase(std::string_view(it->first), name) ? headers.erase(it) : std::next(it);
  }
}

std::string HttpReplyWriter::FrameChunk(std::string_view data) {
  if (data.empty()) return {};
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string framed = size;
  framed.append(data);
  framed += "\r\n";
  return framed;
}

std::string HttpReplyWriter::Start(HttpReplyHead head, std::string body, const ReplyRequestFacts& facts) {
  std::string separate;
  std::string out = Start(std::move(head), std::move(body), facts, separate);
  out += separate;
  return out;
}

std::string HttpReplyWriter::Start(HttpReplyHead head, std::string body, const ReplyRequestFacts& facts,
                                   std::string& separateBody) {
  separateBody.clear();
  if (started_) return {};
  started_ = true;
  status_ = head.status;
  headRequest_ = facts.headRequest;
  closeAfterReply_ = facts.closeAfterReply;
  if (head.version == 0 || head.version > facts.requestVersion) head.version = facts.requestVersion;
  auto& headers = head.headers;
  if (HeaderIs(headers, "Connection", "close")) closeAfterReply_ = true;
  // Framing is ours to write: a handler's Transfer-Encoding never goes out.
  EraseHeader(headers, "Transfer-Encoding");

  if (!HasBody(head.status)) {
    // 1xx, 204 and 304 end with their head (RFC 9110 section 6.4.1). A
    // 304 may keep a handler's Content-Length describing the
    // representation; nothing is added.
    if (head.status != 304) EraseHeader(headers, "Content-Length");
    head.contentLength = -1;
    EraseHeader(headers, "Content-Encoding");
    if (head.status == 101 && HeaderIs(headers, "Connection", "Upgrade") && HeaderIs(headers, "Upgrade", "websocket")) {
      upgraded_ = true;
      closeAfterReply_ = true;
      remaining_ = -1;
    } else {
      remaining_ = 0;
      if (head.version >= 110 && closeAfterReply_) headers["Connection"] = "close";
      if (head.version < 110 && !closeAfterReply_) headers["Connection"] = "keep-alive";
    }
    std::string out = FormatReplyHead(head);
    if (upgraded_ && !headRequest_) {
      bodyBytesSent_ += body.size();
      out += body;
    }
    return out;
  }

  if (head.contentLength >= 0 && static_cast<int64_t>(body.size()) > head.contentLength) {
    body.resize(static_cast<size_t>(head.contentLength));
  }

  const bool forbidden = head.compression != ReplyCompression::Allowed;
  const bool largeEnough = head.contentLength < 0 || head.contentLength > kMaxUncompressedLength;
  ContentCoding coding = ContentCoding::None;
  if (!forbidden && largeEnough && StatusAllowsCompression(head.status) && facts.table && !facts.table->Empty()) {
    const auto type = FindHeader(headers, "Content-Type");
    const std::string contentType = type == headers.end() ? std::string() : type->second;
    // The body depends on Accept-Encoding whenever some coding could apply,
    // whatever this client sent, so caches must key on it.
    static const std::set<std::string> kAll{"br", "gzip", "deflate"};
    if (ChooseContentCoding(kAll, *facts.table, contentType) != ContentCoding::None) AddVary(headers);
    if (facts.acceptedCodings) coding = ChooseContentCoding(*facts.acceptedCodings, *facts.table, contentType);
  }
  if (head.compression != ReplyCompression::Precoded) EraseHeader(headers, "Content-Encoding");
  if (coding != ContentCoding::None) encoder_.SetKind(coding, LevelFor(coding, facts.compression));

  std::string firstPiece;
  if (coding == ContentCoding::None && head.contentLength >= 0) {
    // The length line always tells the length we frame by; a handler's
    // differing line would let the client read into the next reply.
    EraseHeader(headers, "Content-Length");
    length_ = remaining_ = head.contentLength;
    remaining_ -= static_cast<int64_t>(body.size());
    firstPiece = std::move(body);
  } else if (coding != ContentCoding::None && head.contentLength >= 0 &&
             static_cast<int64_t>(body.size()) == head.contentLength) {
    firstPiece = encoder_.Encode(body, EncodeEnd::Finish, EncodeFlush::No);
    length_ = head.contentLength;
    remaining_ = 0;
    // The length on the wire is the encoded one, never the handler's.
    EraseHeader(headers, "Content-Length");
    head.contentLength = static_cast<int64_t>(firstPiece.size());
  } else {
    if (coding != ContentCoding::None) EraseHeader(headers, "Content-Length");
    head.contentLength = length_ = remaining_ = -1;
    firstPiece = coding == ContentCoding::None ? std::move(body)
                                               : encoder_.Encode(body, EncodeEnd::More, EncodeFlush::Yes);
  }
  // What goes on the wire: the coded bytes, without chunk framing.
  if (!headRequest_) bodyBytesSent_ += firstPiece.size();

  if (head.contentLength >= 0) {
    if (head.version < 110 && !closeAfterReply_) headers["Connection"] = "keep-alive";
    if (head.version >= 110 && closeAfterReply_) headers["Connection"] = "close";
  } else if (HeaderIs(headers, "Connection", "Upgrade") && HeaderIs(headers, "Upgrade", "websocket")) {
    closeAfterReply_ = true;
    upgraded_ = true;
  } else if (head.version >= 110 && !closeAfterReply_) {
    chunked_ = true;
    // A length beside chunked framing would let a proxy read the body
    // another way (RFC 9112 section 6.3).
    EraseHeader(headers, "Content-Length");
    headers["Transfer-Encoding"] = "chunked";
    firstPiece = FrameChunk(firstPiece);
  } else {
    if (head.version >= 110) headers["Connection"] = "close";
    closeAfterReply_ = true;
  }
  if (coding != ContentCoding::None) headers["Content-Encoding"] = ContentCodingName(coding);

  std::string out;
  if (headRequest_) {
    remaining_ = 0;
    AppendReplyHead(head, out);
  } else if (firstPiece.size() >= kSeparateBodyBytes) {
    AppendReplyHead(head, out);
    separateBody = std::move(firstPiece);
  } else {
    // Room for the body behind the head, so that it is copied once.
    out = TakeBuffer();
    out.reserve(256 + firstPiece.size());
    AppendReplyHead(head, out);
    out += firstPiece;
  }
  return out;
}

std::string HttpReplyWriter::EncodePiece(std::string_view data, std::string& excess) {
  excess.clear();
  if (!started_ || data.empty() || remaining_ == 0) {
    if (!headRequest_) excess.assign(data);
    return {};
  }
  if (upgraded_) return std::string(data);
  if (remaining_ > 0 && static_cast<int64_t>(data.size()) >= remaining_) {
    excess.assign(data.substr(static_cast<size_t>(remaining_)));
    data = data.substr(0, static_cast<size_t>(remaining_));
    remaining_ = 0;
    return Counted(EncodeBody(encoder_, data, EncodeEnd::Finish, EncodeFlush::No));
  }
  if (remaining_ > 0) remaining_ -= static_cast<int64_t>(data.size());
  return Counted(EncodeBody(encoder_, data, EncodeEnd::More, EncodeFlush::Yes));
}

std::string HttpReplyWriter::Counted(std::string encoded) {
  if (!headRequest_) bodyBytesSent_ += encoded.size();
  return encoded;
}

std::string HttpReplyWriter::Write(std::string_view data, std::string& excess) {
  std::string encoded = EncodePiece(data, excess);
  return chunked_ ? FrameChunk(encoded) : encoded;
}

std::string HttpReplyWriter::End(const std::map<std::string, std::string>& trailers) {
  if (!started_ || remaining_ != -1 || upgraded_) return {};
  remaining_ = 0;
  std::string last = Counted(EncodeBody(encoder_, {}, EncodeEnd::Finish, EncodeFlush::No));
  if (!chunked_) return last;
  std::string out = FrameChunk(last);
  out += "0\r\n";
  for (const auto& [name, value] : trailers) {
    if (!IsSafeHeaderLine(name, value)) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace bh
