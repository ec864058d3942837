#pragma once
// The escapes that belong to the template language itself, each one pass
// over the bytes, appending to `out`.
#include <string>
#include <string_view>

namespace bh {

// For the inside of a textarea: < > & ' " as entities, CR and CR LF become
// one LF, LF stays, other bytes below 0x20 (tab too) become a blank.
void AppendTextareaEscaped(std::string& out, std::string_view text);
// For a JavaScript string literal: tab, LF, " & ' < > and backslash as
// \u00XX escapes, other bytes below 0x20 a blank.
void AppendJsStringEscaped(std::string& out, std::string_view text);
// For a template shown as text: < > & ' " as entities, tab and LF kept,
// other bytes below 0x20 a blank.
void AppendTemplateSourceEscaped(std::string& out, std::string_view text);

}  // namespace bh
