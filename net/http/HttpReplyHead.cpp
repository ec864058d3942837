#include "net/http/HttpReplyHead.h"

#include "net/http/HttpStatusText.h"

namespace bh {

namespace {

// RFC 9110 section 5.6.2 token characters.
bool IsTokenByte(char c) noexcept {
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
  std::string text = "HTTP/";
  text += head.version >= 110 ? "1.1" : "1.0";
  text += ' ';
  text += std::to_string(head.status);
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
  bool lengthWritten = !addLength;
  for (const auto& [name, value] : head.headers) {
    if (!lengthWritten && name > "Content-Length") {
      appendLine("Content-Length", std::to_string(head.contentLength));
      lengthWritten = true;
    }
    appendLine(name, value);
  }
  if (!lengthWritten) appendLine("Content-Length", std::to_string(head.contentLength));
  text += "\r\n";
  return text;
}

}  // namespace bh
