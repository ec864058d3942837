#include "base/unicode/TextFold.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text/Utf8.h"
#include "base/unicode/LenientUtf8.h"
#include "base/unicode/UnicodeProperties.h"
#include "base/unicode/UnicodeTables.h"

namespace bh {

namespace {

namespace t = unicode_tables;

constexpr uint32_t kHangulFirst = 0xAC00;
constexpr uint32_t kHangulLast = 0xD7A3;

class Folder {
 public:
  Folder(FoldCase foldCase, StripAccents strip) : foldCase_(foldCase == FoldCase::Yes), strip_(strip == StripAccents::Yes) {}

  void FoldCodePoint(uint32_t c);

  std::string Finish() {
    if (strip_) FlushFoldWindow();
    FlushMarks();
    return std::move(out_);
  }

  void Reserve(size_t n) { out_.reserve(n); }

 private:
  void EmitOrdered(uint32_t c);
  void FlushMarks();
  void Push(uint32_t u);
  void FlushFoldWindow() {
    for (int i = 0; i < 3; ++i) Push(0);
  }
  void Append(uint32_t c) {
    char buf[5];
    size_t n;
    if (EncodeUtf8(c, buf, n)) out_.append(buf, n);
  }

  bool foldCase_;
  bool strip_;
  std::string out_;
  std::vector<std::pair<uint8_t, uint32_t>> marks_;
  // Three 16-bit slots, oldest in bits 32-47, newest in bits 0-15; 0 is an
  // empty slot. The layout matches the strip tables, so a window compares
  // whole against a triple and by its upper slots against pairs and singles.
  uint64_t window_ = 0;
};

void Folder::FoldCodePoint(uint32_t c) {
  if (c == 0) {
    if (strip_) Push(0);
    return;
  }
  if (c >= kHangulFirst && c <= kHangulLast) {
    const uint32_t s = c - kHangulFirst;
    FoldCodePoint(0x1100 + s / 588);
    FoldCodePoint(0x1161 + (s % 588) / 28);
    if (s % 28 != 0) FoldCodePoint(0x11A7 + s % 28);
    return;
  }
  if (auto mapping = DecompositionOf(c); !mapping.empty()) {
    for (uint32_t m : mapping) FoldCodePoint(m);
    return;
  }
  if (foldCase_) {
    uint32_t folded[3];
    if (size_t n = CaseFoldingOf(c, folded); n != 0) {
      for (size_t i = 0; i < n; ++i) FoldCodePoint(folded[i]);
      return;
    }
  }
  if (c > 0xFFFF) {
    if (strip_) FlushFoldWindow();
    EmitOrdered(c);
    return;
  }
  if (strip_) {
    Push(c);
    return;
  }
  EmitOrdered(c);
}

void Folder::EmitOrdered(uint32_t c) {
  if (const uint8_t cc = CombiningClass(c); cc != 0) {
    marks_.emplace_back(cc, c);
    return;
  }
  FlushMarks();
  Append(c);
}

void Folder::FlushMarks() {
  if (marks_.empty()) return;
  std::stable_sort(marks_.begin(), marks_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& mark : marks_) Append(mark.second);
  marks_.clear();
}

void Folder::Push(uint32_t u) {
  const auto leaving = static_cast<uint32_t>(window_ >> 32);
  window_ = ((window_ << 16) | u) & 0xFFFF'FFFF'FFFFull;
  if (leaving != 0) EmitOrdered(leaving);

  const auto x = static_cast<uint32_t>(window_ >> 32);
  if (x == 0) return;
  const auto y = static_cast<uint32_t>((window_ >> 16) & 0xFFFF);
  const auto z = static_cast<uint32_t>(window_ & 0xFFFF);

  if (std::binary_search(t::kStripTriples.begin(), t::kStripTriples.end(), window_)) {
    window_ = 0;
    FoldCodePoint(x);
    return;
  }
  if (std::binary_search(t::kStripPairs.begin(), t::kStripPairs.end(), (x << 16) | y)) {
    window_ = 0;
    FoldCodePoint(x);
    FoldCodePoint(z);
    return;
  }
  auto single = std::lower_bound(t::kStripSingles.begin(), t::kStripSingles.end(), x << 16);
  if (single != t::kStripSingles.end() && (*single >> 16) == x) {
    window_ = 0;
    FoldCodePoint(*single & 0xFFFF);
    FoldCodePoint(y);
    FoldCodePoint(z);
  }
}

}  // namespace

std::string TextFold(std::string_view text, FoldCase foldCase, StripAccents stripAccents) {
  Folder folder(foldCase, stripAccents);
  folder.Reserve(text.size());
  size_t pos = 0;
  uint32_t c;
  while (NextLenientCodePoint(text, pos, c)) folder.FoldCodePoint(c);
  return folder.Finish();
}

}  // namespace bh
