#pragma once
// Web addresses as one record of nine byte strings, with the system's own
// request extensions: after the path, ":cookie:" and cookie text and
// ":header:" and percent-encoded header lines, so that one stored string
// describes a whole request. The grammar is loose and never fails; every
// part keeps its bytes exactly as written (no case folding, no decoding).
#include <string>
#include <string_view>
#include <utility>

#include "base/text/TextSpan.h"

namespace bh {

struct Url {
  std::string scheme;    // before the scheme colon, trailing blanks removed
  std::string host;      // an IPv6 literal without its brackets
  std::string port;      // as written, not checked
  std::string path;      // from the first '/' after the authority, query included
  std::string fragment;  // after the last '#' of the path part
  std::string user;      // blanks removed at both ends
  std::string password;  // after the first ':' of the user information
  // The extensions as written, control bytes included: requests take them
  // only through UrlCookieHeaderValue and UrlHeaderLines (UrlRequestParts.h).
  std::string cookie;    // after the last ":cookie:"
  std::string header;    // after the last ":header:", still percent-encoded

  // The address text: "scheme://" for http and https ("scheme:" for
  // others), "user:password@" when both are set, the host (bracketed when it
  // holds a ':'), ":port", the path ("/" when empty), "#fragment" and the
  // extensions. Nothing is encoded on the way out.
  std::string ToString() const;

  friend bool operator==(const Url&, const Url&) = default;
};

Url ParseUrl(const char* begin, const char* end);
inline Url ParseUrl(std::string_view text) { return ParseUrl(text.data(), text.data() + text.size()); }

// The address with its path (which may carry a query) replaced.
std::string ReplaceUrlPath(std::string_view address, std::string_view newPath);

// An absolute http or https address of at most 1024 bytes without control
// bytes or blanks, a host of letters, digits, '-' and '.', a plain decimal
// port and a path with at most the one '#' of the fragment.
bool IsValidHttpUrl(std::string_view text);

// 1 to 253 bytes of ASCII letters, digits, '-' and '.'.
bool IsValidHostName(std::string_view text) noexcept;

// Begins with "http:" or "https:" in any case.
bool HasHttpScheme(std::string_view text) noexcept;

// The text before the first '#'; `text` is left holding what follows it
// (empty when there is no '#').
std::string CutFragment(std::string& text);

// The parts before and after the first '?' (which belongs to neither);
// without a '?' the second part is empty.
std::pair<TextSpan, TextSpan> SplitAtQuery(const char* begin, const char* end) noexcept;
inline std::pair<TextSpan, TextSpan> SplitAtQuery(std::string_view text) noexcept {
  return SplitAtQuery(text.data(), text.data() + text.size());
}

// A request target split into path and query, as new strings, undecoded.
std::pair<std::string, std::string> SplitUrl(std::string_view target);

}  // namespace bh
