// Captcha tokens as forms submit them, decoded under a fixed key, and
// answer files matched against an answer: the input is split at its first
// NUL byte into the token (or file) and the answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/access/Captchas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string key(32, '\x5a');
  const bh::DecodedCaptcha decoded = bh::DecodeCaptchaTokenFull(text, key);
  if (!decoded.name.empty() && !bh::IsCaptchaImageName(decoded.name)) __builtin_trap();
  const size_t split = text.find('\0');
  const std::string_view file = text.substr(0, split);
  const std::string_view answer = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  bh::CaptchaAnswerMatches(file, answer);
  return 0;
}
