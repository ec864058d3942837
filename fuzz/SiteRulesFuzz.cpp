// A site's rule texts: redirects.txt (parsed, then walked with a target
// taken from the input), forward.txt and the protection rule sets.
#include <cstdint>
#include <string_view>

#include "web/front/RedirectRules.h"
#include "web/front/SiteRuleTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bh::RedirectParseResult parsed = bh::ParseRedirectRules(text);
  const size_t slash = text.rfind('/');
  const bh::RedirectDecision decision =
      bh::LookUpRedirect(parsed.rules, slash == std::string_view::npos ? std::string_view("/") : text.substr(slash));
  // A Location must never be able to end its header line.
  if (decision.location.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  bh::ParseForwardTable(text);
  const bh::PropertyMap rules = bh::ParseProtectionRules(text);
  bh::DeriveUserDirRules(rules, rules);
  return 0;
}
