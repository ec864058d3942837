#pragma once
// The element layer of the XML reader: turns the tokenizer's reports into
// start, text and end events over a stack of open elements, and malformed
// markup into XMLParserException with the code of the failed check (see
// XmlParser.cpp for the table of codes).
#include <cstdint>
#include <string>
#include <vector>

#include "base/xml/XmlTokenizer.h"
#include "core/object/PropertyMap.h"

namespace bh {

class XmlParser : public XmlTokenizer {
 public:
  enum class ElementForm { Open, Empty };

  // Open elements, innermost last, names as written.
  const std::vector<std::string>& OpenElements() const noexcept { return stack_; }

 protected:
  // A start tag: its name under the Int32 key 0 and each attribute under its
  // name, values decoded. Returning false skips everything inside the
  // element (text, children and its end event); ignored for an empty-element
  // tag.
  virtual bool OnStartElement(const PropertyMap& attributes, ElementForm form) = 0;
  // Trimmed text between tags, outside skipped elements.
  virtual void OnText(std::string text) = 0;
  // The end tag of an element whose start was not skipped (never for an
  // empty-element tag).
  virtual void OnEndElement() = 0;

  void OnTagOpen() override;
  void OnTagClose() override;
  void OnEquals() override;
  void OnSlash() override;
  void OnToken(std::string text, TokenKind kind) override;
  void OnTextTooLong() override;
  void OnBadEntity() override;

  [[noreturn]] void Raise(int32_t code) const;

 private:
  bool HasName() const;

  std::vector<std::string> stack_;
  size_t skipDepth_ = 0;
  PropertyMap tagAttributes_;
  std::string pendingName_;
  bool inTag_ = false;
  bool equalsSeen_ = false;
  bool emptyElement_ = false;
  bool endTag_ = false;
};

}  // namespace bh
