#include "base/diff/TextDiff.h"

#include <algorithm>
#include <deque>

#include "base/text/TextCutting.h"

namespace bh {

namespace {

using Sequence = std::vector<TextSpan>;

enum class Run { None, Removed, Added };

bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}
bool IsSpaceByte(unsigned char c) { return c <= 0x20; }

// Word tokens of a line: runs of word bytes and single sign bytes, each
// token after the first widened back to where the one before it ends, so
// that the blank between two words leads the second.
Sequence WordTokens(TextSpan text) {
  Sequence tokens;
  const char* p = text.begin();
  const char* end = text.end();
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (!IsWordByte(c) && !IsSpaceByte(c)) {
      tokens.emplace_back(p, p + 1);
      ++p;
      continue;
    }
    const char* start = p;
    while (p != end && IsWordByte(static_cast<unsigned char>(*p))) ++p;
    tokens.emplace_back(start, p);
    if (p != end && IsSpaceByte(static_cast<unsigned char>(*p))) ++p;
  }
  for (size_t i = 1; i < tokens.size(); ++i) tokens[i].SetBegin(tokens[i - 1].end());
  return tokens;
}

// Walks two sequences along an edit path, taking equal elements as common
// whenever both sides offer them. Bits beyond the end of their side (which
// only a fallback path holds) are skipped.
template <typename Emit>
void WalkPath(const Sequence& first, const Sequence& second, const EditPath& path, Emit&& emit) {
  size_t x = 0, y = 0, bit = 0;
  while (true) {
    if (x < first.size() && y < second.size() && first[x] == second[y]) {
      emit(Run::None, first[x]);
      ++x;
      ++y;
      continue;
    }
    if (bit == path.size()) return;
    if (path[bit++]) {
      if (y < second.size()) emit(Run::Added, second[y++]);
    } else {
      if (x < first.size()) emit(Run::Removed, first[x++]);
    }
  }
}

class MarkedWriter {
 public:
  explicit MarkedWriter(const DiffMarkers& markers) : markers_(markers) {}

  void Close() {
    if (run_ == Run::Removed) out_ += markers_.removedClose;
    if (run_ == Run::Added) out_ += markers_.addedClose;
    run_ = Run::None;
  }

  // Writes an element of `run`; with `separate` a line break goes before
  // every element but the first, after a closing and before an opening
  // marker.
  void Write(Run run, TextSpan element, bool separate) {
    if (run != run_) {
      Close();
      Separate(separate);
      if (run == Run::Removed) out_ += markers_.removedOpen;
      if (run == Run::Added) out_ += markers_.addedOpen;
      run_ = run;
    } else {
      Separate(separate);
    }
    out_.append(element.begin(), element.end());
  }

  // A line that carries its own balanced markers.
  void WriteMarkedLine(const std::string& line) {
    Close();
    Separate(true);
    out_ += line;
  }

  std::string Finish() {
    Close();
    return std::move(out_);
  }

 private:
  void Separate(bool separate) {
    if (separate && !first_) out_ += '\n';
    first_ = false;
  }

  const DiffMarkers& markers_;
  std::string out_;
  Run run_ = Run::None;
  bool first_ = true;
};

}  // namespace

EditPath FindEditPath(const Sequence& firstAll, const Sequence& secondAll, size_t limit) {
  size_t skip = 0;
  while (skip < firstAll.size() && skip < secondAll.size() && firstAll[skip] == secondAll[skip]) ++skip;
  const TextSpan* a = firstAll.data() + skip;
  const TextSpan* b = secondAll.data() + skip;
  const long n = static_cast<long>(firstAll.size() - skip);
  const long m = static_cast<long>(secondAll.size() - skip);

  struct Entry {
    long x = -1;  // -1: the diagonal is not reached
    EditPath path;
  };
  // Diagonal k = x - y lives at index k + offset; step d reaches |k| <= d,
  // and no shortest path needs more than n + m edits. Two generations of
  // entries are swapped step by step, so the paths' storage is reused.
  const long maxD = static_cast<long>(std::min<size_t>(limit, static_cast<size_t>(n + m) + 1));
  const long offset = maxD + 1;
  std::vector<Entry> current(static_cast<size_t>(2 * offset + 1));
  std::vector<Entry> next(current.size());
  current[static_cast<size_t>(offset)].x = 0;
  for (long d = 0;; ++d) {
    if (static_cast<size_t>(d) + 1 > limit) throw OverLimitException();
    for (long k = -d - 1; k <= d + 1; ++k) next[static_cast<size_t>(k + offset)].x = -1;
    for (long k = -d; k <= d; k += 2) {
      Entry& e = current[static_cast<size_t>(k + offset)];
      if (e.x < 0) continue;
      long x = e.x, y = e.x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      if (x == n && y == m) return std::move(e.path);
      if (x + 1 <= n) {  // removal, onto diagonal k + 1
        Entry& r = next[static_cast<size_t>(k + 1 + offset)];
        if (x + 1 > r.x) {
          r.x = x + 1;
          r.path = e.path;
          r.path.push_back(false);
        }
      }
      if (y + 1 <= m) {  // addition, onto diagonal k - 1; wins ties
        Entry& r = next[static_cast<size_t>(k - 1 + offset)];
        if (x >= r.x) {
          r.x = x;
          r.path = e.path;
          r.path.push_back(true);
        }
      }
    }
    current.swap(next);
  }
}

std::string WordDiff(TextSpan first, TextSpan second, const DiffMarkers& markers, size_t limit) {
  const Sequence a = WordTokens(first);
  const Sequence b = WordTokens(second);
  if (a.size() <= 2 || b.size() <= 2) return {};
  const size_t wordLimit = std::min(std::min(a.size(), b.size()) / 3 + 1, limit);
  EditPath path;
  try {
    path = FindEditPath(a, b, wordLimit);
  } catch (const OverLimitException&) {
    return {};
  }
  MarkedWriter writer(markers);
  WalkPath(a, b, path, [&](Run run, TextSpan token) { writer.Write(run, token, false); });
  return writer.Finish();
}

std::string LineDiff(std::string_view first, std::string_view second, const DiffMarkers& markers, size_t limit) {
  const Sequence a = SplitLines(TrimBlanks(TextSpan(first)), EmptyLines::Keep);
  const Sequence b = SplitLines(TrimBlanks(TextSpan(second)), EmptyLines::Keep);
  EditPath path;
  try {
    path = FindEditPath(a, b, limit);
  } catch (const OverLimitException&) {
    path.assign(a.size(), false);
    path.insert(path.end(), b.size(), true);
  }

  MarkedWriter writer(markers);
  std::deque<TextSpan> pending;  // removed lines waiting for an added line to pair with
  auto flushPending = [&] {
    for (TextSpan line : pending) writer.Write(Run::Removed, line, true);
    pending.clear();
  };
  WalkPath(a, b, path, [&](Run run, TextSpan line) {
    switch (run) {
      case Run::Removed:
        pending.push_back(line);
        break;
      case Run::Added:
        if (!pending.empty()) {
          const std::string words = WordDiff(pending.front(), line, markers, limit);
          if (!words.empty()) {
            pending.pop_front();
            writer.WriteMarkedLine(words);
            break;
          }
          flushPending();
        }
        writer.Write(Run::Added, line, true);
        break;
      case Run::None:
        flushPending();
        writer.Write(Run::None, line, true);
        break;
    }
  });
  flushPending();
  return writer.Finish();
}

}  // namespace bh
