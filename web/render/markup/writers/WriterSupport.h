#pragma once
// Small pieces shared by the element writers: answers the page gives at
// once, page-relative addresses, the checks that keep a built address on
// this site, and the style span around anchors. Main thread.
#include <string>
#include <string_view>
#include <vector>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// Asks the page for `name` and keeps only an answer given during the call;
// a step still outstanding afterwards is cancelled, so no later answer can
// reach the writer.
Value AskPageAtOnce(MarkupRenderer& r, std::string_view name);

// True for "//host" and its backslash forms ("/\host", "\\host"): browsers
// read them as an address on another host, whatever the current scheme.
bool IsOutsideReference(std::string_view text) noexcept;

// `path` when it stays on this site: not an outside reference and free of
// backslashes; otherwise "/".
std::string KeepOnSite(std::string path);

// "/" and the page's segments, each percent-encoded, joined with "/"; `rest`
// (already encoded) follows after a "/" when not empty. At the site root
// the result is "/" and `rest`.
std::string PageRelativePath(const std::vector<std::string>& pagePath, std::string_view rest);

// The page is a user's home: exactly two segments, the first "users".
bool IsUserHomePage(const std::vector<std::string>& pagePath) noexcept;

// Closes the open style span, if any.
void CloseStyleSpan(MarkupRenderer& r);

// The new-window answer of the page: true by Value::IsTrue, except the
// string "0".
bool AsksNewWindow(const Value& answer);

// The text of an answer that is a string, else empty.
std::string StringAnswer(const Value& answer);

}  // namespace bh
