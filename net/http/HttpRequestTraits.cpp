#include "net/http/HttpRequestTraits.h"

#include "base/text/TextCutting.h"
#include "net/http/HttpText.h"

namespace bh {

namespace {

bool HasConnectionOption(const HttpRequestHead& head, std::string_view option) {
  const std::string* value = head.Find("connection");
  if (!value) return false;
  for (const std::string& token : SplitString(*value, ',')) {
    if (CompareNoCase(option, TrimBlanks(TextSpan(token))) == 0) return true;
  }
  return false;
}

}  // namespace

bool RequestAsksToClose(const HttpRequestHead& head) {
  if (HasConnectionOption(head, "close")) return true;
  return head.version < 110 && !HasConnectionOption(head, "keep-alive");
}

bool RequestExpectsContinue(const HttpRequestHead& head, const HttpBodyFraming& framing) {
  if (framing.kind == BodyFraming::None) return false;
  const std::string* expect = head.Find("expect");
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
