#pragma once
// The lower layer of a push-style XML reader, fed one byte at a time. It
// recognises tag punctuation, words, quoted values and text; drops comments,
// declarations (DOCTYPE with any internal subset) and processing
// instructions after reporting the latter; passes CDATA content through as
// text; decodes the five named entities and numeric references; and
// reports everything through the hooks below. It neither validates nor knows
// namespaces. Nothing is reported for a construct left open at the end of
// the input: the caller judges completeness from its own state.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

class XmlTokenizer {
 public:
  enum class TokenKind { Plain, Quoted };

  XmlTokenizer() = default;
  virtual ~XmlTokenizer() = default;
  XmlTokenizer(const XmlTokenizer&) = delete;
  XmlTokenizer& operator=(const XmlTokenizer&) = delete;

  // Processes one byte; exceptions thrown by hooks pass through, after which
  // the reader is not fed further.
  void Feed(char byte);
  void Feed(std::string_view bytes) {
    for (const char b : bytes) Feed(b);
  }

  // Text collected past this length (default 2^31 - 1) calls OnTextTooLong.
  void SetMaxTextLength(uint32_t length) noexcept { maxTextLength_ = length; }
  uint32_t MaxTextLength() const noexcept { return maxTextLength_; }
  // In lenient mode an unknown name or an '&' without a near ';' becomes '_'
  // instead of calling OnBadEntity; bad numeric references still call it.
  void SetLenientEntities(bool lenient) noexcept { lenientEntities_ = lenient; }
  bool LenientEntities() const noexcept { return lenientEntities_; }

  // Bytes fed so far; line feeds fed so far; bytes since the last line feed.
  uint32_t Position() const noexcept { return position_; }
  uint32_t Line() const noexcept { return line_; }
  uint32_t Column() const noexcept { return column_; }

 protected:
  // "<?...?>": its words split at white space outside quotes (the quotes
  // dropped), each name followed by "=" mapped to the word after it and any
  // other word to the empty string.
  virtual void OnProcessingInstruction(PropertyMap fields) = 0;
  virtual void OnTagOpen() = 0;
  virtual void OnTagClose() = 0;
  virtual void OnEquals() = 0;
  virtual void OnSlash() = 0;
  // A word inside a tag (a quoted value unchanged, possibly empty), or the
  // trimmed, non-empty text between tags.
  virtual void OnToken(std::string text, TokenKind kind) = 0;
  virtual void OnTextTooLong() = 0;
  virtual void OnBadEntity() = 0;

 private:
  void FlushText(TokenKind kind);
  void DecodeEntities();
  void FinishProcessingInstruction();

  uint32_t position_ = 0;
  uint32_t column_ = 0;
  uint32_t line_ = 0;
  std::string text_;
  bool inDoubleQuotes_ = false;
  bool inSingleQuotes_ = false;
  uint32_t tagDepth_ = 0;
  bool ltPending_ = false;
  bool inProcessingInstruction_ = false;
  uint32_t declarationDepth_ = 0;
  std::string cdataWindow_;
  std::string processingInstruction_;
  std::string declaration_;
  std::string commentWindow_;
  bool inComment_ = false;
  bool inCdata_ = false;
  uint32_t maxTextLength_ = 0x7FFFFFFF;
  size_t decodedMark_ = 0;
  bool lenientEntities_ = false;
};

}  // namespace bh
