#include "net/http/HttpRequestHead.h"

#include <charconv>
#include <limits>

#include "base/text/TextCutting.h"
#include "net/http/HttpText.h"

namespace bh {

namespace {

constexpr HttpRequestFault kBadRequest{400, neterr::kHttpUnexpectedRequest};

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

bool IsNameByte(unsigned char c) noexcept { return c > 0x20 && c != 0x7F && c != ':'; }

bool IsOptionalWhitespace(char c) noexcept { return c == ' ' || c == '\t'; }

// RFC 9110 section 5.6.2.
bool IsToken(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    if (u >= 0x80) return false;
  }
  return true;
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

std::string_view TrimOptionalWhitespace(std::string_view text) noexcept {
  while (!text.empty() && IsOptionalWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsOptionalWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> HttpRequestHead::Find(std::string_view lowerName) const noexcept {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (NameOf(*it) == lowerName) return ValueOf(*it);
  }
  return std::nullopt;
}

size_t HttpRequestHead::Count(std::string_view lowerName) const noexcept {
  size_t count = 0;
  for (const Field& field : fields_) count += NameOf(field) == lowerName ? 1 : 0;
  return count;
}

void HttpRequestHead::Add(std::string_view name, std::string_view value) {
  Field field;
  field.nameAt = static_cast<uint32_t>(text_.size());
  field.nameLength = static_cast<uint32_t>(name.size());
  text_ += ToLowerAscii(std::string(name));
  text_ += ": ";
  field.valueAt = static_cast<uint32_t>(text_.size());
  field.valueLength = static_cast<uint32_t>(value.size());
  text_ += value;
  text_ += "\r\n";
  fields_.push_back(field);
}

// Reads the header lines of a head in one pass over a copy of their bytes:
// names are checked and lower-cased in place, values trimmed by offsets.
struct HttpRequestHeadParser {
  static HttpRequestFault ReadHeaders(std::string_view lines, HttpRequestHead& head) {
    std::string& text = head.text_;
    text.assign(lines);
    // Room for the lines of a usual head, so the list is allocated once.
    head.fields_.reserve(16);
    const size_t n = text.size();
    size_t i = 0;
    size_t hosts = 0;
    bool sawContentLength = false;
    while (i < n) {
      // RFC 9112 section 5: no folded lines, no blanks between name and
      // colon, no line without one.
      const size_t nameAt = i;
      for (; i < n && text[i] != ':'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!IsNameByte(c)) return kBadRequest;
        if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
      }
      if (i == n || i == nameAt) return kBadRequest;
      HttpRequestHead::Field field;
      field.nameAt = static_cast<uint32_t>(nameAt);
      field.nameLength = static_cast<uint32_t>(i - nameAt);
      ++i;
      while (i < n && IsOptionalWhitespace(text[i])) ++i;
      field.valueAt = static_cast<uint32_t>(i);
      size_t valueEnd = i;
      // The scanner let only CR LF pairs through, so a CR ends the line.
      for (; i < n && text[i] != '\r'; ++i) {
        const char c = text[i];
        // RFC 9110 section 5.5: NUL in a field value is refused (CR and
        // LF never reach here).
        if (c == '\0') return kBadRequest;
        if (!IsOptionalWhitespace(c)) valueEnd = i + 1;
      }
      field.valueLength = static_cast<uint32_t>(valueEnd - field.valueAt);
      if (i < n) i += 2;
      head.fields_.push_back(field);

      const std::string_view name = head.NameOf(field);
      if (name == "content-length") {
        if (sawContentLength || !ReadContentLength(head.ValueOf(field), head.contentLength)) return kBadRequest;
        sawContentLength = true;
      } else if (name == "host") {
        ++hosts;
      }
    }
    // RFC 9112 section 3.2: one Host, and in HTTP/1.1 always one.
    if (hosts > 1 || (hosts == 0 && head.version >= 110)) return kBadRequest;
    if (hosts == 1) {
      head.host = *head.Find("host");
      ReplaceControlBytes(head.host);
    }
    return {};
  }
};

HttpRequestFault ParseRequestHead(std::string_view headText, HttpRequestHead& head) {
  head = HttpRequestHead();
  const size_t lineEnd = headText.find('\r');
  const std::string_view requestLine = headText.substr(0, lineEnd);
  const std::string_view lines =
      lineEnd == std::string_view::npos ? std::string_view() : headText.substr(lineEnd + 2);

  const size_t methodEnd = requestLine.find(' ');
  if (methodEnd == std::string_view::npos) return {};
  const std::string_view afterMethod = requestLine.substr(methodEnd + 1);
  const size_t pathEnd = afterMethod.find(' ');
  const std::string_view path = afterMethod.substr(0, pathEnd);
  const std::string_view protocol =
      pathEnd == std::string_view::npos ? std::string_view() : afterMethod.substr(pathEnd + 1);
  const std::string_view method = TrimBlanks(TextSpan(requestLine.substr(0, methodEnd))).View();
  if (method.empty() || path.empty() || path.front() != '/') return {};

  HttpRequestHead parsed;
  parsed.method.assign(method);
  for (char& c : parsed.method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  parsed.path.assign(path);
  ReplaceControlBytes(parsed.path);
  const std::string_view trimmedProtocol = TrimBlanks(TextSpan(protocol)).View();
  const size_t slash = trimmedProtocol.find('/');
  parsed.version = ReadVersion(slash == std::string_view::npos ? std::string_view() : trimmedProtocol.substr(slash + 1));

  if (const HttpRequestFault fault = HttpRequestHeadParser::ReadHeaders(lines, parsed)) return fault;
  head = std::move(parsed);
  return {};
}

HttpBodyFraming DecideBodyFraming(const HttpRequestHead& head) {
  HttpBodyFraming framing;
  if (head.Count("transfer-encoding") == 0) {
    if (head.contentLength > 0) {
      framing.kind = BodyFraming::Length;
      framing.length = head.contentLength;
    }
    return framing;
  }
  if (head.contentLength >= 0 || head.version < 110) {
    framing.fault = kBadRequest;
    return framing;
  }
  // Repeated lines form one list (RFC 9110 section 5.3). A coding that is
  // no token is a malformed head; a well-formed one we do not know is 501.
  size_t chunkedCount = 0;
  bool malformed = false;
  bool unsupported = false;
  head.ForEachValue("transfer-encoding", [&](std::string_view value) {
    for (;;) {
      const size_t comma = value.find(',');
      const std::string_view element = TrimOptionalWhitespace(value.substr(0, comma));
      const std::string_view coding = TrimOptionalWhitespace(element.substr(0, element.find(';')));
      if (!IsToken(coding)) {
        malformed = true;
      } else if (CompareNoCase("chunked", TextSpan(element)) == 0) {
        ++chunkedCount;
      } else {
        unsupported = true;
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  });
  if (malformed || (!unsupported && chunkedCount != 1)) {
    framing.fault = kBadRequest;
  } else if (unsupported) {
    framing.fault = {501, neterr::kHttpUnsupportedTransferEncoding};
  } else {
    framing.kind = BodyFraming::Chunked;
  }
  return framing;
}

}  // namespace bh
