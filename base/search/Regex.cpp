#include "base/search/Regex.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <locale>
#include <regex>
#include <stdexcept>
#include <string>

#include "base/text/WideText.h"

namespace bh {

namespace {

// Counted repetitions are expanded by the library into copies of their
// operand; a pattern whose expanded size passes this is refused, which also
// bounds how deep the matcher recurses without consuming a character.
constexpr uint64_t kMaxPatternWeight = 4096;

// How far below the frame of Matches or Highlight the matcher may recurse:
// down to kStackReserve above the end of the thread's stack, which leaves
// room for the recursion between two checks (bounded through the pattern's
// size) and for whatever runs after; never more than kMaxStackBytes, and
// kFallbackStackBytes where the thread's stack cannot be found.
constexpr uintptr_t kStackReserve = 1536u << 10;
constexpr uintptr_t kMaxStackBytes = 16u << 20;
constexpr uintptr_t kFallbackStackBytes = 2u << 20;

class RegexLimitReached : public std::runtime_error {
 public:
  RegexLimitReached() : std::runtime_error("regular expression too complex") {}
};

struct MatchBudget {
  size_t stepsLeft = Regex::kMaxSteps;
  uintptr_t stackFloor = 0;
};

// A pointer into the converted text that charges every operation the
// matcher performs on it to a budget, and also watches the stack, so that a
// runaway match ends with an exception instead of hanging or overflowing.
class BudgetIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = wchar_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const wchar_t*;
  using reference = const wchar_t&;

  BudgetIterator() = default;
  BudgetIterator(const wchar_t* p, MatchBudget* budget) : p_(p), budget_(budget) {}

  reference operator*() const {
    Charge();
    return *p_;
  }
  BudgetIterator& operator++() {
    Charge();
    ++p_;
    return *this;
  }
  BudgetIterator operator++(int) {
    BudgetIterator old = *this;
    ++*this;
    return old;
  }
  BudgetIterator& operator--() {
    Charge();
    --p_;
    return *this;
  }
  BudgetIterator operator--(int) {
    BudgetIterator old = *this;
    --*this;
    return old;
  }
  friend bool operator==(const BudgetIterator& a, const BudgetIterator& b) {
    a.Charge();
    return a.p_ == b.p_;
  }

  const wchar_t* Base() const { return p_; }

 private:
  void Charge() const {
    if (budget_ == nullptr) return;
    if (budget_->stepsLeft == 0) throw RegexLimitReached();
    --budget_->stepsLeft;
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < budget_->stackFloor) throw RegexLimitReached();
  }

  const wchar_t* p_ = nullptr;
  MatchBudget* budget_ = nullptr;
};

uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  constexpr uint64_t kCap = uint64_t{1} << 40;
  if (a != 0 && b > kCap / a) return kCap;
  return std::min(a * b, kCap);
}

// An upper estimate of the pattern's size once every counted repetition is
// expanded into copies of its operand.
uint64_t PatternWeight(std::u16string_view p) {
  struct Frame {
    uint64_t total = 0;
    uint64_t last = 0;  // weight of the last atom, which a quantifier repeats
  };
  std::vector<Frame> frames(1);
  auto atom = [&](uint64_t weight) {
    frames.back().total += weight;
    frames.back().last = weight;
  };
  auto repeat = [&](uint64_t times) {
    Frame& f = frames.back();
    f.total += SaturatingMul(f.last, times - 1);
    f.last = SaturatingMul(f.last, times);
  };
  for (size_t i = 0; i < p.size(); ++i) {
    switch (p[i]) {
      case u'\\':
        ++i;
        atom(1);
        break;
      case u'[':
        for (++i; i < p.size() && p[i] != u']'; ++i) {
          if (p[i] == u'\\') ++i;
        }
        atom(1);
        break;
      case u'(':
        frames.emplace_back();
        break;
      case u')':
        if (frames.size() > 1) {
          const uint64_t inner = frames.back().total + 2;
          frames.pop_back();
          atom(inner);
        } else {
          atom(1);
        }
        break;
      case u'|':
        frames.back().total += 1;
        frames.back().last = 0;
        break;
      case u'*':
      case u'+':
      case u'?':
        repeat(2);
        break;
      case u'{': {
        uint64_t largest = 0, number = 0;
        size_t j = i + 1;
        for (; j < p.size() && ((p[j] >= u'0' && p[j] <= u'9') || p[j] == u','); ++j) {
          if (p[j] == u',') {
            number = 0;
            continue;
          }
          number = std::min<uint64_t>(number * 10 + (p[j] - u'0'), uint64_t{1} << 30);
          largest = std::max(largest, number);
        }
        if (j < p.size() && p[j] == u'}') {
          repeat(largest + 1);
          i = j;
        } else {
          atom(1);
        }
        break;
      }
      default:
        atom(1);
    }
  }
  uint64_t total = 0;
  for (const Frame& f : frames) total += f.total;
  return total;
}

// The lowest address of the calling thread's stack, or 0 when unknown.
uintptr_t ThreadStackLow() {
  thread_local const uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* address = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(address) : uintptr_t{0};
  }();
  return low;
}

uintptr_t StackFloor(uintptr_t here) {
  const uintptr_t low = ThreadStackLow();
  if (low == 0 || here < low) return here > kFallbackStackBytes ? here - kFallbackStackBytes : 0;
  if (here - low <= kStackReserve) return here;  // no room: give up at once
  return std::max(low + kStackReserve, here > kMaxStackBytes ? here - kMaxStackBytes : 0);
}

const std::locale& CaseLocale() {
  // Case-insensitive matching folds through the locale's wide-character
  // table; the classic locale would fold ASCII only.
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

}  // namespace

struct Regex::Compiled {
  std::wregex expression;
};

Regex::Regex() = default;
Regex::~Regex() = default;

void Regex::Create(std::unique_ptr<Regex>& holder) { holder = std::make_unique<Regex>(); }

void Regex::Reset() { compiled_.reset(); }

bool Regex::Compile(std::string_view pattern, RegexScope scope, RegexCase regexCase) {
  compiled_.reset();
  scope_ = scope;
  const std::u16string wide = Utf8ToWide(pattern);
  if (wide.size() > kMaxPatternUnits || PatternWeight(wide) > kMaxPatternWeight) return false;
  auto flags = std::regex_constants::ECMAScript;
  if (regexCase == RegexCase::Insensitive) flags |= std::regex_constants::icase;
  auto compiled = std::make_unique<Compiled>();
  try {
    compiled->expression.imbue(CaseLocale());
    compiled->expression.assign(std::wstring(wide.begin(), wide.end()), flags);
  } catch (const std::regex_error&) {
    return false;
  }
  compiled_ = std::move(compiled);
  return true;
}

namespace {

// Runs the expression over `units`, charging `budget` (which must outlive
// the groups); false when it does not match or the engine gives up.
bool RunExpression(const std::wregex& expression, RegexScope scope, const std::wstring& units,
                   MatchBudget& budget, std::match_results<BudgetIterator>* groups) {
  budget.stackFloor = StackFloor(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  const BudgetIterator first(units.data(), &budget);
  const BudgetIterator last(units.data() + units.size(), &budget);
  std::match_results<BudgetIterator> scratch;
  std::match_results<BudgetIterator>& m = groups ? *groups : scratch;
  try {
    if (scope == RegexScope::WholeText) return std::regex_match(first, last, m, expression);
    return std::regex_search(first, last, m, expression);
  } catch (const RegexLimitReached&) {
    return false;
  } catch (const std::regex_error&) {
    return false;
  }
}

// The units the engine is given: the whole text when it is short enough,
// its beginning when searching, nothing (no match possible) otherwise.
bool PrepareUnits(const std::u16string& wide, RegexScope scope, std::wstring& units) {
  if (wide.size() > Regex::kMaxTextUnits && scope == RegexScope::WholeText) return false;
  const size_t n = std::min(wide.size(), Regex::kMaxTextUnits);
  units.assign(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(n));
  return true;
}

}  // namespace

bool Regex::Matches(std::string_view text) const {
  if (!compiled_) return false;
  std::wstring units;
  if (!PrepareUnits(Utf8ToWide(text), scope_, units)) return false;
  MatchBudget budget;
  return RunExpression(compiled_->expression, scope_, units, budget, nullptr);
}

std::vector<bool> Regex::Highlight(std::string_view text) const {
  std::vector<bool> marks(text.size() + 1, false);
  if (!compiled_) return marks;
  TextIndexMap map;
  std::wstring units;
  if (!PrepareUnits(Utf8ToWide(text, &map), scope_, units)) return marks;
  MatchBudget budget;
  std::match_results<BudgetIterator> groups;
  if (!RunExpression(compiled_->expression, scope_, units, budget, &groups)) return marks;
  for (size_t g = 0; g < groups.size(); ++g) {
    const auto& group = groups[g];
    if (!group.matched) continue;
    const size_t startUnit = static_cast<size_t>(group.first.Base() - units.data());
    const size_t endUnit = static_cast<size_t>(group.second.Base() - units.data());
    const size_t startByte = map.UnitToByte(startUnit);
    const size_t endByte = map.UnitToByte(endUnit);
    if (startByte >= endByte || endByte > text.size()) continue;
    std::fill(marks.begin() + static_cast<ptrdiff_t>(startByte), marks.begin() + static_cast<ptrdiff_t>(endByte),
              true);
  }
  marks.back() = true;
  return marks;
}

}  // namespace bh
