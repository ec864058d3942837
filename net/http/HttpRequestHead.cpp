#include "net/http/HttpRequestHead.h"

#include <charconv>
#include <limits>

#include "base/text/TextCutting.h"
#include "net/http/HttpText.h"

namespace bh {

namespace {

constexpr HttpRequestFault kBadRequest{400, neterr::kHttpUnexpectedRequest};

std::string TrimmedCopy(std::string_view text) { return TrimBlanks(TextSpan(text)).ToString(); }

void ReplaceControlBytes(std::string& text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) <= 0x1F) c = '_';
  }
}

// "1.1" gives 110, "1.0" and anything unreadable 100, and anything above
// 1.1 (or negative) 110.
uint32_t ReadVersion(std::string_view text) {
  // What nearly every client sends, without reading a number.
  if (text == "1.1") return 110;
  if (text == "1.0") return 100;
  double number = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  if (result.ec != std::errc()) number = 0;
  const double scaled = number * 10;
  if (!(scaled > -1e9 && scaled < 1e9)) return 110;
  const auto tenths = static_cast<int64_t>(scaled);
  if (tenths < 0 || tenths > 11) return 110;
  if (tenths < 10) return 100;
  return static_cast<uint32_t>(tenths * 10);
}

bool IsNameByte(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7F && c != ':';
}

// Strict Content-Length: one run of digits that fits a signed 64-bit length.
bool ReadContentLength(std::string_view text, int64_t& length) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  length = static_cast<int64_t>(value);
  return true;
}

}  // namespace

const std::string* HttpRequestHead::Find(std::string_view lowerName) const {
  const auto it = headers.find(std::string(lowerName));
  return it == headers.end() ? nullptr : &it->second;
}

HttpRequestFault ParseRequestHead(std::string_view headText, HttpRequestHead& head) {
  head = HttpRequestHead();
  size_t lineEnd = headText.find("\r\n");
  const std::string_view requestLine = headText.substr(0, lineEnd);
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : headText.substr(lineEnd + 2);

  const size_t methodEnd = requestLine.find(' ');
  if (methodEnd == std::string_view::npos) return {};
  const std::string_view method = requestLine.substr(0, methodEnd);
  const std::string_view afterMethod = requestLine.substr(methodEnd + 1);
  const size_t pathEnd = afterMethod.find(' ');
  const std::string_view path = afterMethod.substr(0, pathEnd);
  const std::string_view protocol =
      pathEnd == std::string_view::npos ? std::string_view() : afterMethod.substr(pathEnd + 1);
  const std::string trimmedMethod = TrimmedCopy(method);
  if (trimmedMethod.empty() || path.empty() || path.front() != '/') return {};

  HttpRequestHead parsed;
  parsed.method = trimmedMethod;
  for (char& c : parsed.method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  parsed.path = std::string(path);
  ReplaceControlBytes(parsed.path);
  const std::string trimmedProtocol = TrimmedCopy(protocol);
  const size_t slash = trimmedProtocol.find('/');
  parsed.version = ReadVersion(slash == std::string::npos ? std::string_view()
                                                          : std::string_view(trimmedProtocol).substr(slash + 1));

  bool sawContentLength = false;
  while (!rest.empty()) {
    lineEnd = rest.find("\r\n");
    const std::string_view line = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
    // RFC 9112 section 5: no folded lines, no blanks between name and colon.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return kBadRequest;
    for (size_t i = 0; i < colon; ++i) {
      if (!IsNameByte(line[i])) return kBadRequest;
    }
    std::string name = ToLowerAscii(std::string(line.substr(0, colon)));
    std::string value = TrimmedCopy(line.substr(colon + 1));
    if (name == "content-length") {
      if (sawContentLength || !ReadContentLength(value, parsed.contentLength)) return kBadRequest;
      sawContentLength = true;
    }
    if (name == "transfer-encoding") {
      // Repeated lines form one list (RFC 9110 section 5.3).
      const auto it = parsed.headers.find(name);
      if (it != parsed.headers.end()) value = it->second + ", " + value;
    }
    parsed.headers[std::move(name)] = std::move(value);
  }
  if (const std::string* host = parsed.Find("host")) {
    parsed.host = *host;
    ReplaceControlBytes(parsed.host);
  }
  head = std::move(parsed);
  return {};
}

HttpBodyFraming DecideBodyFraming(const HttpRequestHead& head) {
  HttpBodyFraming framing;
  const std::string* codings = head.Find("transfer-encoding");
  if (codings) {
    if (head.contentLength >= 0 || head.version < 110) {
      framing.fault = kBadRequest;
      return framing;
    }
    size_t chunkedCount = 0;
    for (const std::string& token : SplitString(*codings, ',')) {
      const TextSpan coding = TrimBlanks(TextSpan(token));
      if (CompareNoCase("chunked", coding) != 0) {
        framing.fault = {501, neterr::kHttpUnsupportedTransferEncoding};
        return framing;
      }
      ++chunkedCount;
    }
    if (chunkedCount != 1) {
      framing.fault = kBadRequest;
      return framing;
    }
    framing.kind = BodyFraming::Chunked;
    return framing;
  }
  if (head.contentLength > 0) {
    framing.kind = BodyFraming::Length;
    framing.length = head.contentLength;
  }
  return framing;
}

}  // namespace bh
