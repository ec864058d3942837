#include "base/text/CleanUserText.h"

#include "base/text/LineEndings.h"
#include "base/text/Utf8.h"

namespace bh {

std::string CleanUserText(std::string_view text) {
  return NormalizeNewlines(ReplaceInvalidUtf8(SanitizeControlChars(text, LineBreaks::Keep, kKeepTabs)));
}

}  // namespace bh
