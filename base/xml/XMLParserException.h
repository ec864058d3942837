#pragma once
// Malformed XML: a numeric code naming the failed check and where in the
// input it was found (bytes fed, column within the line, line count, all
// starting as the reader's counters do: the first line is 0, its first byte
// column 1).
#include <cstdint>
#include <string>

#include "core/Exception.h"

namespace bh {

class XMLParserException : public Exception {
 public:
  XMLParserException(int32_t code, int32_t position, int32_t column, int32_t line)
      : Exception("XML parser error " + std::to_string(code)),
        code(code),
        position(position),
        column(column),
        line(line) {}

  int32_t code;
  int32_t position;
  int32_t column;
  int32_t line;
};

}  // namespace bh
