#pragma once
// A non-owning view (begin, end) over bytes owned elsewhere, narrowed by the
// take operations of TextCutting.h.
#include <cstddef>
#include <string>
#include <string_view>

namespace bh {

class TextSpan {
 public:
  constexpr TextSpan() noexcept = default;
  constexpr TextSpan(const char* begin, const char* end) noexcept : begin_(begin), end_(end) {}
  constexpr TextSpan(std::string_view text) noexcept  // NOLINT: a view converts freely
      : begin_(text.data()), end_(text.data() + text.size()) {}
  TextSpan(const std::string& text) noexcept  // NOLINT
      : begin_(text.data()), end_(text.data() + text.size()) {}
  TextSpan(const char*) = delete;  // say explicitly where the text ends

  constexpr const char* begin() const noexcept { return begin_; }
  constexpr const char* end() const noexcept { return end_; }
  constexpr size_t size() const noexcept { return static_cast<size_t>(end_ - begin_); }
  constexpr bool empty() const noexcept { return begin_ == end_; }
  constexpr char operator[](size_t i) const noexcept { return begin_[i]; }
  constexpr std::string_view View() const noexcept { return std::string_view(begin_, size()); }
  std::string ToString() const { return std::string(begin_, end_); }

  constexpr void SetBegin(const char* p) noexcept { begin_ = p; }
  constexpr void SetEnd(const char* p) noexcept { end_ = p; }

  friend constexpr bool operator==(TextSpan a, TextSpan b) noexcept { return a.View() == b.View(); }

 private:
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace bh
