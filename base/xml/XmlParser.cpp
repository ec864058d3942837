#include "base/xml/XmlParser.h"

#include "base/xml/XMLParserException.h"

namespace bh {

// Codes, by where they are found:
//   tag start  10 another tag is open (also '<' inside a quoted value)
//   '>'        20 '=' without value, 21 no name, 22 attribute name without
//              '=', 23 end tag with nothing open, 24 end tag of another name
//   '='        30 after an empty-element '/', 31 in an end tag, 32 a second
//              '=', 33 before the name, 34 without an attribute name
//   '/'        40 a second '/' after the name, 41 a second '/' in an end
//              tag, 42 '=' awaits its value, 43 a name awaits its '='
//   word       51 quoted tag name, 52 word after an empty-element '/' or an
//              end tag's name, 53 attribute name followed by another word,
//              54 quoted value without name and '=', 55 empty word where a
//              name belongs, 57 unquoted value
//   any byte   80 text longer than the limit
//   flush      90 undecodable reference

namespace {

const Value kNameKey(int32_t{0});

}  // namespace

void XmlParser::Raise(int32_t code) const {
  throw XMLParserException(code, static_cast<int32_t>(Position()), static_cast<int32_t>(Column()),
                           static_cast<int32_t>(Line()));
}

bool XmlParser::HasName() const { return tagAttributes_.Contains(kNameKey); }

void XmlParser::OnTagOpen() {
  if (inTag_) Raise(10);
  inTag_ = true;
  tagAttributes_.clear();
}

void XmlParser::OnSlash() {
  if (!inTag_) return;
  if (emptyElement_) Raise(40);
  if (endTag_) Raise(41);
  if (equalsSeen_) Raise(42);
  if (!pendingName_.empty()) Raise(43);
  if (HasName()) emptyElement_ = true;
  else endTag_ = true;
}

void XmlParser::OnEquals() {
  if (!inTag_) return;
  if (emptyElement_) Raise(30);
  if (endTag_) Raise(31);
  if (equalsSeen_) Raise(32);
  if (!HasName()) Raise(33);
  if (pendingName_.empty()) Raise(34);
  equalsSeen_ = true;
}

void XmlParser::OnToken(std::string text, TokenKind kind) {
  if (!inTag_) {
    if (!skipDepth_) OnText(std::move(text));
    return;
  }
  const bool quoted = kind == TokenKind::Quoted;
  if (!HasName()) {
    if (quoted) Raise(51);
    tagAttributes_.Set(kNameKey, Value(std::move(text)));
    return;
  }
  if (emptyElement_ || endTag_) Raise(52);
  if (equalsSeen_) {
    if (!quoted) Raise(57);
    tagAttributes_.Set(Value(pendingName_), Value(std::move(text)));
    pendingName_.clear();
    equalsSeen_ = false;
    return;
  }
  if (!quoted && !text.empty() && pendingName_.empty()) {
    pendingName_ = std::move(text);
    return;
  }
  if (!pendingName_.empty()) Raise(53);
  Raise(quoted ? 54 : 55);
}

void XmlParser::OnTagClose() {
  if (!inTag_) return;
  if (equalsSeen_) Raise(20);
  if (!HasName()) Raise(21);
  if (!pendingName_.empty()) Raise(22);
  const std::string& name = tagAttributes_.Get(kNameKey).GetString();
  if (endTag_) {
    if (stack_.empty()) Raise(23);
    if (stack_.back() != name) Raise(24);
    stack_.pop_back();
    if (!skipDepth_) OnEndElement();
    else if (stack_.size() < skipDepth_) skipDepth_ = 0;
  } else {
    if (!emptyElement_) stack_.push_back(name);
    if (!skipDepth_) {
      const ElementForm form = emptyElement_ ? ElementForm::Empty : ElementForm::Open;
      if (!OnStartElement(tagAttributes_, form) && form == ElementForm::Open) skipDepth_ = stack_.size();
    }
  }
  inTag_ = equalsSeen_ = emptyElement_ = endTag_ = false;
  tagAttributes_.clear();
}

void XmlParser::OnTextTooLong() { Raise(80); }

void XmlParser::OnBadEntity() { Raise(90); }

}  // namespace bh
