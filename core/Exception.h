#pragma once
// Common base of the program's own exception types (file, stream, parser,
// codec and factory failures). Network and protocol failures are codes, not
// exceptions.
#include <exception>
#include <string>

namespace bh {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& Text() const noexcept { return text_; }

 protected:
  std::string text_;
};

}  // namespace bh
