#include "base/xml/XmlTokenizer.h"

#include <vector>

#include "base/text/HexEncode.h"
#include "base/text/Utf8.h"

namespace bh {

namespace {

bool IsXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimXmlSpace(std::string_view s) noexcept {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

int DigitIn(char c, unsigned base) noexcept {
  const int d = HexDigitValue(c);
  return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

// The code point of "#123" or "#x1F", or -1 when the number is empty, holds
// a byte outside its base, or names no character.
int64_t CharacterReference(std::string_view name) noexcept {
  unsigned base = 10;
  name.remove_prefix(1);
  if (!name.empty() && name[0] == 'x') {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.empty()) return -1;
  uint32_t value = 0;
  for (const char c : name) {
    const int d = DigitIn(c, base);
    if (d < 0) return -1;
    value = value * base + static_cast<uint32_t>(d);
  }
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return -1;
  return value;
}

}  // namespace

void XmlTokenizer::Feed(char b) {
  ++position_;
  if (b == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  if (text_.size() > maxTextLength_) OnTextTooLong();

  if (ltPending_) {
    ltPending_ = false;
    if (b == '!') {
      declarationDepth_ = 1;
      return;
    }
    if (b == '?') {
      inProcessingInstruction_ = true;
      return;
    }
    FlushText(TokenKind::Plain);
    ++tagDepth_;
    OnTagOpen();
  }

  if (inCdata_) {
    cdataWindow_.push_back(b);
    if (cdataWindow_.size() > 3) {
      // CDATA content joins the text already decoded, so it is never
      // taken for references.
      text_.append(cdataWindow_, 0, cdataWindow_.size() - 3);
      cdataWindow_.erase(0, cdataWindow_.size() - 3);
      decodedMark_ = text_.size();
    }
    if (cdataWindow_ == "]]>") {
      inCdata_ = false;
      cdataWindow_.clear();
    } else if (cdataWindow_.size() == 1) {
      DecodeEntities();
    }
    return;
  }

  if (inComment_) {
    commentWindow_.push_back(b);
    if (commentWindow_.size() > 3) commentWindow_.erase(0, commentWindow_.size() - 3);
    if (commentWindow_ == "-->") {
      inComment_ = false;
      commentWindow_.clear();
    }
    return;
  }

  if (declarationDepth_) {
    declaration_.push_back(b);
    if (declaration_ == "--") {
      inComment_ = true;
      declaration_.clear();
      declarationDepth_ = 0;
    } else if (declaration_ == "[CDATA[") {
      inCdata_ = true;
      declaration_.clear();
      declarationDepth_ = 0;
    } else {
      if (declaration_.size() > 16) declaration_.erase(0, declaration_.size() - 16);
      if (b == '<') ++declarationDepth_;
      else if (b == '>') --declarationDepth_;
      if (!declarationDepth_) declaration_.clear();
    }
    return;
  }

  if (inProcessingInstruction_) {
    processingInstruction_.push_back(b);
    const size_t n = processingInstruction_.size();
    if (n >= 2 && processingInstruction_[n - 2] == '?' && b == '>') FinishProcessingInstruction();
    return;
  }

  const bool inTag = tagDepth_ > 0;
  if (inTag && b == '\'' && !inDoubleQuotes_) {
    inSingleQuotes_ = !inSingleQuotes_;
    FlushText(inSingleQuotes_ ? TokenKind::Plain : TokenKind::Quoted);
    return;
  }
  if (inTag && b == '"' && !inSingleQuotes_) {
    inDoubleQuotes_ = !inDoubleQuotes_;
    FlushText(inDoubleQuotes_ ? TokenKind::Plain : TokenKind::Quoted);
    return;
  }
  if (b == '<') {
    if (inSingleQuotes_ || inDoubleQuotes_) {
      FlushText(TokenKind::Quoted);
      inSingleQuotes_ = inDoubleQuotes_ = false;
    }
    ltPending_ = true;
    return;
  }
  if (inTag && !inSingleQuotes_ && !inDoubleQuotes_) {
    if (IsXmlSpace(b)) {
      FlushText(TokenKind::Plain);
      return;
    }
    switch (b) {
      case '>':
        FlushText(TokenKind::Plain);
        --tagDepth_;
        OnTagClose();
        return;
      case '=':
        FlushText(TokenKind::Plain);
        OnEquals();
        return;
      case '/':
        FlushText(TokenKind::Plain);
        OnSlash();
        return;
      default: break;
    }
  }
  text_.push_back(b);
}

void XmlTokenizer::FlushText(TokenKind kind) {
  if (text_.empty() && kind == TokenKind::Plain) return;
  DecodeEntities();
  std::string text;
  text.swap(text_);
  decodedMark_ = 0;
  if (tagDepth_ > 0 && kind == TokenKind::Quoted) {
    OnToken(std::move(text), TokenKind::Quoted);
    return;
  }
  const std::string_view trimmed = TrimXmlSpace(text);
  if (tagDepth_ == 0 && trimmed.empty()) return;
  OnToken(std::string(trimmed), TokenKind::Plain);
}

void XmlTokenizer::DecodeEntities() {
  if (decodedMark_ >= text_.size()) {
    decodedMark_ = text_.size();
    return;
  }
  const std::string_view part = std::string_view(text_).substr(decodedMark_);
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '&') {
      out.push_back(part[i]);
      continue;
    }
    // A name of at most 9 bytes, its ';' within the 10 bytes after the '&'.
    const size_t semi = part.substr(i + 1, 10).find(';');
    if (semi == std::string_view::npos) {
      if (lenientEntities_) {
        out.push_back('_');
        continue;
      }
      decodedMark_ = text_.size();
      OnBadEntity();
      return;
    }
    const std::string_view name = part.substr(i + 1, semi);
    i += semi + 1;
    if (name == "quot") out.push_back('"');
    else if (name == "amp") out.push_back('&');
    else if (name == "apos") out.push_back('\'');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (!name.empty() && name[0] == '#') {
      const int64_t codePoint = CharacterReference(name);
      if (codePoint < 0) {
        decodedMark_ = text_.size();
        OnBadEntity();
        return;
      }
      if (codePoint) AppendUtf8(out, static_cast<uint32_t>(codePoint));
    } else if (lenientEntities_) {
      out.push_back('_');
    } else {
      decodedMark_ = text_.size();
      OnBadEntity();
      return;
    }
  }
  text_.replace(decodedMark_, std::string::npos, out);
  decodedMark_ = text_.size();
}

void XmlTokenizer::FinishProcessingInstruction() {
  std::string body;
  body.swap(processingInstruction_);
  inProcessingInstruction_ = false;
  body.resize(body.size() - 2);

  // Words at white space outside quotes; '=' outside quotes is a word of its
  // own so that name=value, name = value and name="value" read alike.
  struct Word {
    std::string text;
    bool equals = false;
  };
  std::vector<Word> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  auto endWord = [&] {
    if (inWord) words.push_back({std::move(word), false});
    word.clear();
    inWord = false;
  };
  for (const char c : body) {
    if (quote) {
      if (c == quote) quote = 0;
      else word.push_back(c);
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (IsXmlSpace(c)) {
      endWord();
    } else if (c == '=') {
      endWord();
      words.push_back({"=", true});
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  endWord();

  PropertyMap fields;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].equals) continue;
    if (i + 2 < words.size() && words[i + 1].equals && !words[i + 2].equals) {
      fields.Set(Value(words[i].text), Value(words[i + 2].text));
      i += 2;
    } else {
      fields.Set(Value(words[i].text), Value(std::string()));
    }
  }
  OnProcessingInstruction(std::move(fields));
}

}  // namespace bh
