#include "web/render/markup/writers/FormWriters.h"

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "files/path/SafeFileName.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"
#include "web/render/markup/writers/TextWriters.h"

namespace bh {

namespace {

constexpr size_t kLineValueLimit = 16384;
constexpr size_t kCheckValueLimit = 512;
constexpr size_t kTextBoxLimit = 11000000;
constexpr size_t kOptionLabelLimit = 128;
constexpr uint32_t kMaxInputLength = 65536;

std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::string LineValue(std::string_view value, size_t limit) {
  return Cut(SanitizeControlChars(MarkupTrim(value), LineBreaks::Replace, 4), limit);
}

std::string HtmlAttribute(std::string_view name, std::string_view escapedValue) {
  return " " + std::string(name) + "=\"" + std::string(escapedValue) + "\"";
}

void WriteName(std::string& out, const FormControl& c) {
  if (!c.name.empty()) out += HtmlAttribute("name", EscapeMarkupAttribute(LimitMarkupText(c.name)));
}
void WriteId(std::string& out, const FormControl& c) {
  if (!c.id.empty()) out += HtmlAttribute("id", EscapeMarkupAttribute(MakeIdentifier(c.id)));
}
void WriteClass(std::string& out, const FormControl& c) {
  if (!c.cls.empty()) out += HtmlAttribute("class", EscapeMarkupAttribute(SanitizeMarkupName(c.cls)));
}
void WriteStyle(std::string& out, const FormControl& c) {
  if (!c.style.empty()) out += HtmlAttribute("style", EscapeMarkupAttribute(SanitizeMarkupNumberList(c.style)));
}
void WriteAutofocus(std::string& out, const FormControl& c) {
  if (c.autofocus) out += " autofocus=\"autofocus\"";
}
void WriteLineValue(std::string& out, const std::string& value, size_t limit) {
  if (!value.empty()) out += HtmlAttribute("value", EscapeMarkupAttribute(LineValue(value, limit)));
}

// The innermost form of the markup around the control sends elsewhere.
bool InFormSendingElsewhere(const MarkupRenderer& r) {
  for (auto it = r.block_stack.rbegin(); it != r.block_stack.rend(); ++it) {
    if (it->name == "form") return it->sendsElsewhere;
  }
  return false;
}

// A form that may send to another site carries nothing that rendering put
// into the control: a value the page filled in may belong to the visitor's
// session. A password box there has no name, so it is never sent.
void KeepOnlyWrittenTexts(FormControl& c) {
  if (c.name != c.writtenName) c.name.clear();
  if (c.value != c.writtenValue) c.value.clear();
  if (c.body != c.writtenBody) c.body.clear();
  if (c.password) c.name.clear();
}

void WriteCheckInput(std::string& out, const FormControl& c) {
  out += c.kind == FormControlKind::Radiobox ? "<input type=\"radio\"" : "<input type=\"checkbox\"";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteAutofocus(out, c);
  WriteLineValue(out, c.value, kCheckValueLimit);
  const bool checked = c.autoChecked ? !c.value.empty() && c.value == c.lookedUp : !c.checked.empty() && c.checked != "0";
  if (checked) out += " checked=\"checked\"";
  out += "/>";
}

void WriteFileInput(std::string& out, const FormControl& c) {
  out += "<input type=\"file\"";
  if (c.accept == "audio" || c.accept == "video" || c.accept == "image") {
    out += " accept=\"" + c.accept + "/*\"";
  } else if (!c.accept.empty()) {
    out += HtmlAttribute("accept", EscapeMarkupAttribute(SanitizeMarkupAcceptList(c.accept)));
  }
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteStyle(out, c);
  WriteAutofocus(out, c);
  if (c.multiple) out += " multiple=\"multiple\"";
  out += "/>";
}

void WriteTextInput(std::string& out, const FormControl& c, std::string_view type) {
  out += "<input type=\"" + std::string(type) + "\"";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteStyle(out, c);
  WriteLineValue(out, c.value, kLineValueLimit);
  if (!c.maxlength.empty()) {
    uint32_t n = ParseUInt(MarkupTrim(c.maxlength));
    if (n == 0) n = 1;
    if (n > kMaxInputLength) n = kMaxInputLength;
    out += " maxlength=\"" + UIntToString(n) + "\"";
  }
  WriteAutofocus(out, c);
  out += "/>";
}

void WriteHiddenInput(std::string& out, const FormControl& c) {
  out += "<input type=\"hidden\"";
  WriteName(out, c);
  WriteId(out, c);
  WriteLineValue(out, c.value, kLineValueLimit);
  out += "/>";
}

void WriteOptions(std::string& out, const FormControl& c) {
  TextSpan rest(c.body);
  while (!rest.empty()) {
    const TextSpan line = TrimBlanks(TakeLine(rest));
    if (line.empty()) continue;
    std::string_view text = line.View();
    size_t valueEnd = 0;
    while (valueEnd < text.size() && !IsBlank(text[valueEnd])) ++valueEnd;
    const std::string value = LimitMarkupText(text.substr(0, valueEnd));
    std::string label(TrimBlankBytes(text.substr(valueEnd)));
    label = SanitizeControlChars(Cut(std::move(label), kOptionLabelLimit), LineBreaks::Replace, 4);
    if (label.empty()) label = value;
    out += "\t<option value=\"" + EscapeMarkupAttribute(value) + "\"";
    if (value == c.value) out += " selected=\"selected\"";
    out += ">" + EscapeMarkupAttribute(label) + "</option>\n";
  }
}

void WriteSelectList(std::string& out, const FormControl& c) {
  out += "<select";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteStyle(out, c);
  WriteAutofocus(out, c);
  out += ">";
  WriteOptions(out, c);
  out += "</select>";
}

void WriteTextArea(std::string& out, const FormControl& c) {
  out += "<textarea";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteStyle(out, c);
  if (!c.maxlength.empty()) out += " maxlength=\"" + UIntToString(ParseUInt(MarkupTrim(c.maxlength))) + "\"";
  WriteAutofocus(out, c);
  out += ">";
  out += EscapeTextareaText(Cut(SanitizeControlChars(c.body, LineBreaks::Keep, -1), kTextBoxLimit));
  out += "</textarea>\n";
}

void WriteButtonInput(std::string& out, const FormControl& c) {
  out += "<input";
  out += c.submit ? " type=\"submit\"" : " type=\"button\"";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  WriteStyle(out, c);
  WriteAutofocus(out, c);
  out += HtmlAttribute("value", EscapeMarkupAttribute(c.label));
  out += "/>";
}

void WriteProgressBar(std::string& out, const FormControl& c) {
  out += "<progress value=\"0\" max=\"100\" ";
  WriteName(out, c);
  WriteId(out, c);
  WriteClass(out, c);
  if (c.disabled) out += " disabled=\"disabled\"";
  WriteStyle(out, c);
  out += ">" + EscapeMarkupAttribute(c.body) + "</progress>";
}

}  // namespace

void WriteFormControl(const MarkupRendererPtr& self, FormControl c) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (InFormSendingElsewhere(r)) KeepOnlyWrittenTexts(c);
  std::string& out = r.output;
  switch (c.kind) {
    case FormControlKind::Checkbox:
    case FormControlKind::Radiobox: WriteCheckInput(out, c); break;
    case FormControlKind::FileSelector: WriteFileInput(out, c); break;
    case FormControlKind::EditBox: WriteTextInput(out, c, c.password ? "password" : "text"); break;
    case FormControlKind::SearchBox: WriteTextInput(out, c, "search"); break;
    case FormControlKind::Hidden: WriteHiddenInput(out, c); break;
    case FormControlKind::ComboBox: WriteSelectList(out, c); break;
    case FormControlKind::TextBox: WriteTextArea(out, c); break;
    case FormControlKind::Button: WriteButtonInput(out, c); break;
    case FormControlKind::Progress: WriteProgressBar(out, c); break;
  }
  RenderMarkup(self);
}

}  // namespace bh
