#include "base/search/SearchText.h"

#include "base/text/CaseMapping.h"
#include "base/unicode/WordSegments.h"

namespace bh {

void SearchText::SetText(std::string text) {
  text_ = std::move(text);
  wordsReady_ = false;
  lowerReady_ = false;
  words_.clear();
  lowerText_.clear();
}

const std::string& SearchText::LowerText() const {
  if (!lowerReady_) {
    lowerText_ = ToLowerUtf8(text_);
    lowerReady_ = true;
  }
  return lowerText_;
}

const std::vector<ByteRange>& SearchText::Words() const {
  if (!wordsReady_) {
    words_ = WordSegments(text_);
    wordsReady_ = true;
  }
  return words_;
}

}  // namespace bh
