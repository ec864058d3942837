#include "net/http/HttpReplyHead.h"

#include "net/http/HttpStatusText.h"

namespace bh {

namespace {

// RFC 9110 section 5.6.2 token characters.
constexpr bool IsTokenByteSlow(unsigned char c) noexcept {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

struct TokenTable {
  bool token[256] = {};
  constexpr TokenTable() {
    for (int c = 0; c < 256; ++c) token[c] = IsTokenByteSlow(static_cast<unsigned char>(c));
  }
};

constexpr TokenTable kTokenTable;

bool IsTokenByte(char c) noexcept { return kTokenTable.token[static_cast<unsigned char>(c)]; }

void AppendDecimal(std::string& out, uint64_t value) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) out += digits[--count];
}

void AppendSigned(std::string& out, int64_t value) {
  if (value < 0) {
    out += '-';
    AppendDecimal(out, uint64_t(0) - static_cast<uint64_t>(value));
  } else {
    AppendDecimal(out, static_cast<uint64_t>(value));
  }
}

}  // namespace

bool IsSafeHeaderLine(const std::string& name, const std::string& value) noexcept {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenByte(c)) return false;
  }
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string FormatReplyHead(const HttpReplyHead& head) {
  std::string text;
  AppendReplyHead(head, text);
  return text;
}

void AppendReplyHead(const HttpReplyHead& head, std::string& text) {
  // One allocation for the whole head in the common case.
  size_t estimate = 64;
  for (const auto& [name, value] : head.headers) estimate += name.size() + value.size() + 4;
  text.reserve(text.size() + estimate);
  text += "HTTP/";
  text += head.version >= 110 ? "1.1" : "1.0";
  text += ' ';
  AppendDecimal(text, head.status);
  text += ' ';
  text += HttpStatusText(static_cast<int32_t>(head.status));
  text += "\r\n";
  const bool addLength = head.contentLength != -1 && head.headers.find("Content-Length") == head.headers.end();
  auto appendLine = [&text](const std::string& name, const std::string& value) {
    if (!IsSafeHeaderLine(name, value)) return;
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  };
  auto appendLength = [&text, &head] {
    text += "Content-Length: ";
    AppendSigned(text, head.contentLength);
    text += "\r\n";
  };
  bool lengthWritten = !addLength;
  for (const auto& [name, value] : head.headers) {
    if (!lengthWritten && name > "Content-Length") {
      appendLength();
      lengthWritten = true;
    }
    appendLine(name, value);
  }
  if (!lengthWritten) appendLength();
  text += "\r\n";
}

}  // namespace bh
