#include "web/front/MultipartForm.h"

#include <optional>
#include <string>

#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/QueryString.h"
#include "net/http/HttpRequestHead.h"

namespace bh {

namespace {

std::string_view StripQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Calls `visit(name, value)` for each ';'-separated "name=value" parameter
// of a header value; names trimmed, values as written after the '='.
template <class Visit>
void ForEachParameter(std::string_view value, Visit&& visit) {
  while (true) {
    const size_t semicolon = value.find(';');
    const std::string_view parameter = TrimBlankBytes(value.substr(0, semicolon));
    const size_t eq = parameter.find('=');
    if (eq != std::string_view::npos) visit(TrimBlankBytes(parameter.substr(0, eq)), parameter.substr(eq + 1));
    if (semicolon == std::string_view::npos) return;
    value.remove_prefix(semicolon + 1);
  }
}

// The next line of `rest` (ends: CR LF, LF, CR or the end); `rest` moves
// past it.
std::string_view NextLine(std::string_view& rest) {
  size_t end = 0;
  while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r') ++end;
  const std::string_view line = rest.substr(0, end);
  if (end < rest.size()) end += (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ? 2 : 1;
  rest.remove_prefix(end);
  return line;
}

// Adds the field of one piece to `form`; false when the piece ends the
// parse (the closing delimiter's "--").
bool ParsePiece(std::string_view piece, PropertyMap& form) {
  if (piece.empty()) return true;
  if (piece.substr(0, 2) == "--") return false;
  if (piece.substr(0, 2) == "\r\n") {
    piece.remove_prefix(2);
  } else if (piece.substr(0, 1) == "\n") {
    piece.remove_prefix(1);
  }
  if (piece.empty()) return true;
  if (piece.back() == '\n') {
    piece.remove_suffix(1);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  }
  if (piece.empty()) return true;

  std::optional<std::string_view> name;
  std::string_view rest = piece;
  while (!rest.empty()) {
    const std::string_view line = TrimBlankBytes(NextLine(rest));
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    if (!EqualsNoCase(TrimBlankBytes(line.substr(0, colon)), "content-disposition")) continue;
    ForEachParameter(line.substr(colon + 1), [&](std::string_view key, std::string_view value) {
      if (EqualsNoCase(key, "name")) name = StripQuotes(TrimBlankBytes(value));
    });
  }
  if (!name) return true;
  const std::string fieldName = SanitizeControlChars(*name, LineBreaks::Replace, 4);
  if (fieldName.empty()) return true;
  form.Set(Value(fieldName), Value(SanitizeControlChars(rest, LineBreaks::Keep, kKeepTabs)));
  return true;
}

}  // namespace

PropertyMap ParseMultipartForm(std::string_view contentType, std::string_view body) {
  PropertyMap form;
  std::optional<std::string> boundary;
  ForEachParameter(contentType, [&](std::string_view key, std::string_view value) {
    if (!boundary && EqualsNoCase(key, "boundary")) boundary = std::string(StripQuotes(value));
  });
  if (!boundary || body.empty()) return form;
  const std::string delimiter = "--" + *boundary;
  size_t at = 0;
  while (true) {
    const size_t next = body.find(delimiter, at);
    const std::string_view piece = body.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (!ParsePiece(piece, form)) break;
    if (next == std::string_view::npos) break;
    at = next + delimiter.size();
  }
  return form;
}

PropertyMap ParseMultipartForm(const HttpRequestHead& head, std::string_view body) {
  const auto contentType = head.Find("content-type");
  return ParseMultipartForm(contentType ? *contentType : std::string_view(), body);
}

PropertyMap PageListPaging(uint32_t page, uint32_t pageCount, const PropertyMap& query) {
  PropertyMap paging;
  if (pageCount < 2) return paging;
  const uint32_t current = page == 0 ? 1 : page;
  auto link = [&query](uint32_t target) {
    PropertyMap parameters = query;
    parameters.Set(Value("p"), Value(std::to_string(target)));
    return BuildQueryString(parameters);
  };
  paging.Set(Value("page"), Value(std::to_string(current)));
  paging.Set(Value("pagecount"), Value(std::to_string(pageCount)));
  if (page >= 2) paging.Set(Value("firstpage"), Value("1"));
  if (current < pageCount) paging.Set(Value("lastpage"), Value(std::to_string(pageCount)));
  if (page >= 2) {
    for (uint32_t n = 1; n <= 10 && current - n >= 1; ++n) {
      const std::string index = std::to_string(n);
      paging.Set(Value("prevpage" + index), Value(std::to_string(current - n)));
      paging.Set(Value("prevpagelink" + index), Value(link(current - n)));
      if (current - n == 1) break;
    }
  }
  if (current < pageCount) {
    for (uint32_t n = 1; n <= 10 && current + n <= pageCount; ++n) {
      const std::string index = std::to_string(n);
      paging.Set(Value("nextpage" + index), Value(std::to_string(current + n)));
      paging.Set(Value("nextpagelink" + index), Value(link(current + n)));
    }
  }
  return paging;
}

}  // namespace bh
