#pragma once
// User-typed regular expressions (ECMAScript grammar over UTF-16 code
// units, as the standard library offers it) tested against UTF-8 text.
//
// Patterns come from users, so the engine is kept on a short leash: a
// pattern longer than kMaxPatternUnits or one whose counted repetitions
// would expand too far does not compile; only the first kMaxTextUnits of a
// text are searched (a longer text never matches as a whole); and a match
// that takes more than kMaxSteps steps of the engine, or would recurse too
// deep (the library's matcher recurses once per character), counts as no
// match. A bad pattern simply makes Compile return false; the engine's
// messages are never shown.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace bh {

enum class RegexScope { WholeText, Anywhere };
enum class RegexCase { Sensitive, Insensitive };

class Regex {
 public:
  static constexpr size_t kMaxPatternUnits = 1024;
  static constexpr size_t kMaxTextUnits = 16384;
  static constexpr size_t kMaxSteps = 2'000'000;

  Regex();
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // A new Regex (whole-text scope, nothing compiled) in `holder`.
  static void Create(std::unique_ptr<Regex>& holder);

  // The scope is kept whatever the outcome. False for a pattern that does
  // not compile; the Regex then matches nothing until compiled again.
  bool Compile(std::string_view pattern, RegexScope scope, RegexCase regexCase);

  bool Matches(std::string_view text) const;

  // One entry per byte of the text plus one: the bytes covered by the first
  // match and each of its groups, then whether the text matched.
  std::vector<bool> Highlight(std::string_view text) const;

  void Reset();

 private:
  struct Compiled;

  RegexScope scope_ = RegexScope::WholeText;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace bh
