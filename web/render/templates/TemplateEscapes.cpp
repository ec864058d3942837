#include "web/render/templates/TemplateEscapes.h"

namespace bh {
namespace {

// The entity of an HTML-special byte, or empty.
std::string_view HtmlEntity(char c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '\'': return "&#39;";
    case '"': return "&quot;";
    default: return {};
  }
}

}  // namespace

void AppendTextareaEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::string_view e = HtmlEntity(c); !e.empty()) {
      out.append(e);
    } else if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.push_back('\n');
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

void AppendJsStringEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    switch (c) {
      case '\t': out.append("\\u0009"); break;
      case '\n': out.append("\\u000a"); break;
      case '"': out.append("\\u0022"); break;
      case '&': out.append("\\u0026"); break;
      case '\'': out.append("\\u0027"); break;
      case '<': out.append("\\u003c"); break;
      case '>': out.append("\\u003e"); break;
      case '\\': out.append("\\u005c"); break;
      default: out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    }
  }
}

void AppendTemplateSourceEscaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    if (std::string_view e = HtmlEntity(c); !e.empty()) {
      out.append(e);
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace bh
