#include "web/render/markup/writers/WriterSupport.h"

#include <memory>

#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"

namespace bh {

Value AskPageAtOnce(MarkupRenderer& r, std::string_view name) {
  struct Slot {
    bool waiting = true;
    Value answer;
  };
  auto slot = std::make_shared<Slot>();
  CancelCallable leftover = r.callbacks.GetValue(name, [slot](Value answer) {
    if (slot->waiting) slot->answer = std::move(answer);
  });
  slot->waiting = false;
  if (leftover) leftover();
  return std::move(slot->answer);
}

bool IsOutsideReference(std::string_view text) noexcept {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  return text.size() >= 2 && slash(text[0]) && slash(text[1]);
}

std::string KeepOnSite(std::string path) {
  if (IsOutsideReference(path) || path.find('\\') != std::string::npos) return "/";
  return path;
}

std::string PageRelativePath(const std::vector<std::string>& pagePath, std::string_view rest) {
  std::string out;
  for (const std::string& segment : pagePath) {
    out += '/';
    out += EncodeUriComponent(segment);
  }
  if (!rest.empty() || out.empty()) out += '/';
  out += rest;
  return out;
}

bool IsUserHomePage(const std::vector<std::string>& pagePath) noexcept {
  return pagePath.size() == 2 && pagePath[0] == "users";
}

void CloseStyleSpan(MarkupRenderer& r) {
  if (!r.style_span_open) return;
  r.output += "</span>";
  r.style_span_open = false;
}

bool AsksNewWindow(const Value& answer) {
  return answer.IsTrue() && !(answer.Type() == ValueType::String && answer.GetString() == "0");
}

std::string StringAnswer(const Value& answer) { return answer.GetString(); }

}  // namespace bh
