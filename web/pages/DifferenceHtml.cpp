// The comparison of two versions as HTML, in three linear passes: escape
// (the markers pass through), keep the width of runs of spaces, then turn
// the markers into spans coloured by the site's layout settings.
#include <string>
#include <string_view>

#include "web/pages/PageHistoryHandlers.h"

namespace bh {

namespace {

constexpr char kRemovedOpen = '\x02';
constexpr char kRemovedClose = '\x03';
constexpr char kAddedOpen = '\x04';
constexpr char kAddedClose = '\x05';
constexpr std::string_view kWideSpace = "&#8197;";

std::string EscapeMarkedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "\n<br/>\n"; break;
      case kRemovedOpen:
      case kRemovedClose:
      case kAddedOpen:
      case kAddedClose: out += c; break;
      default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

// A browser folds a run of spaces into one: every second one becomes a
// fixed-width space, the first of a run a plain one (which the line before
// lets the browser break at), except at the very start.
std::string KeepSpaceRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  bool plainNext = false;
  for (const char c : text) {
    if (c != ' ') {
      out += c;
      plainNext = true;
      continue;
    }
    if (plainNext) {
      out += ' ';
    } else {
      out += kWideSpace;
    }
    plainNext = !plainNext;
  }
  return out;
}

bool IsPlainCssColour(std::string_view colour) {
  for (const char c : colour) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                       c == '%' || c == '.' || c == ',' || c == '(' || c == ')' || c == ' ';
    if (!plain) return false;
  }
  return true;
}

std::string SpanOpening(std::string_view className, std::string_view text, std::string_view background) {
  std::string style;
  if (!text.empty() && IsPlainCssColour(text)) style += "color:" + std::string(text) + ";";
  if (!background.empty() && IsPlainCssColour(background)) {
    style += "background-color:" + std::string(background) + ";";
  }
  std::string out = "<span class=\"" + std::string(className) + "\"";
  if (!style.empty()) out += " style=\"" + style + "\"";
  return out + ">";
}

std::string MarkersToSpans(std::string_view text, const DifferenceColours& colours) {
  const std::string removed = SpanOpening("del", colours.removeText, colours.removeBackground);
  const std::string added = SpanOpening("ins", colours.insertText, colours.insertBackground);
  std::string out;
  out.reserve(text.size() + 64);
  for (const char c : text) {
    switch (c) {
      case kRemovedOpen: out += removed; break;
      case kAddedOpen: out += added; break;
      case kRemovedClose:
      case kAddedClose: out += "</span>"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

DifferenceColours ReadDifferenceColours(const PropertyMap& layoutSettings) {
  const auto text = [&](const char* name) { return layoutSettings.GetByName(name).ToString(); };
  return {text("color_remove_text"), text("color_remove_background"), text("color_insert_text"),
          text("color_insert_background")};
}

std::string DifferenceToHtml(std::string_view marked, const DifferenceColours& colours) {
  return MarkersToSpans(KeepSpaceRuns(EscapeMarkedText(marked)), colours);
}

}  // namespace bh
