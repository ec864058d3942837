#pragma once
// The keyed description from which a display style is made: a map from a
// 32-bit key id to a small value that is empty, an integer, a string or of
// another kind. It carries exactly what the style keys need; the program's
// general property maps convert to it.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace bh {

class StyleValue {
 public:
  enum class Kind { Empty, Integer, String, Other };

  StyleValue() = default;
  static StyleValue Integer(int64_t v) { return StyleValue(Kind::Integer, v, {}); }
  static StyleValue String(std::string s) { return StyleValue(Kind::String, 0, std::move(s)); }
  static StyleValue Other() { return StyleValue(Kind::Other, 0, {}); }

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::Empty; }
  bool IsInteger() const { return kind_ == Kind::Integer; }
  bool IsString() const { return kind_ == Kind::String; }
  int64_t AsInt64() const { return integer_; }
  // 32-bit readers use the low 32 bits of wider integers.
  uint32_t LowBits() const { return static_cast<uint32_t>(integer_); }
  const std::string& Text() const { return text_; }
  // True for a non-zero number and a non-empty string.
  bool IsTrue() const {
    return (kind_ == Kind::Integer && integer_ != 0) || (kind_ == Kind::String && !text_.empty()) ||
           kind_ == Kind::Other;
  }

  friend bool operator==(const StyleValue&, const StyleValue&) = default;

 private:
  StyleValue(Kind k, int64_t i, std::string s) : kind_(k), integer_(i), text_(std::move(s)) {}
  Kind kind_ = Kind::Empty;
  int64_t integer_ = 0;
  std::string text_;
};

using StyleMap = std::map<uint32_t, StyleValue>;

}  // namespace bh
