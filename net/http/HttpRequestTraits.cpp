#include "net/http/HttpRequestTraits.h"

#include "base/text/TextCutting.h"
#include "net/http/HttpText.h"

namespace bh {

namespace {

bool HasConnectionOption(const HttpRequestHead& head, std::string_view option) {
  const std::optional<std::string_view> value = head.Find("connection");
  if (!value) return false;
  std::string_view rest = *value;
  for (;;) {
    const size_t comma = rest.find(',');
    if (CompareNoCase(option, TextSpan(TrimOptionalWhitespace(rest.substr(0, comma)))) == 0) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

bool RequestAsksToClose(const HttpRequestHead& head) {
  if (HasConnectionOption(head, "close")) return true;
  return head.version < 110 && !HasConnectionOption(head, "keep-alive");
}

bool RequestExpectsContinue(const HttpRequestHead& head, const HttpBodyFraming& framing) {
  if (framing.kind == BodyFraming::None) return false;
  const std::optional<std::string_view> expect = head.Find("expect");
  return expect && CompareNoCase("100-continue", TextSpan(*expect)) == 0;
}

bool IsHeadRequest(const HttpRequestHead& head) { return CompareNoCase("head", TextSpan(head.method)) == 0; }

PackedAddress ParseForwardedFor(std::string_view value) {
  const size_t comma = value.rfind(',');
  if (comma != std::string_view::npos) value.remove_prefix(comma + 1);
  // List elements may carry blanks around them ("a, b", RFC 9110 section
  // 5.6.1), as proxies write them.
  return ParseAddress(TrimBlanks(TextSpan(value)).View(), 0);
}

}  // namespace bh
