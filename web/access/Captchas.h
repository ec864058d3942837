#pragma once
// Captchas: picking one for a form as an opaque token, reading a token back
// into the captcha's image name, and checking an answer once per token.
//
// A token is 39 characters of lower-case base 32 for 24 bytes: the image
// name (at most 16 bytes, zero-padded), the second it was issued and four
// random bytes, enciphered as one block under the site's captcha key by a
// keyed four-round Feistel permutation over HMAC-SHA-256. Changing any bit
// of a token scrambles the whole block, so a solved token cannot be edited
// into another valid one. Tokens expire after an hour; a token is spent by
// what it decodes to, on its first check, right or wrong.
//
// The site object holds the key and the spent tokens as properties; its
// "path" property is the site folder. Main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/IObj.h"
#include "files/jobs/CancelHandle.h"
#include "web/WebIds.h"

namespace bh {

inline constexpr uint32_t kCaptchaMissing = 0x0100C802u;
inline constexpr uint32_t kNoCaptchaAvailable = 0x0100C804u;
inline constexpr uint32_t kCaptchaFailed = 0x0100C805u;


inline constexpr uint64_t kCaptchaLifetimeSeconds = 3600;
// The record of unexpired spent tokens holds at most this many; past it the
// newest spender is refused until some expire (refusing is safe,
// forgetting spent tokens is not). No one address may spend more than
// kMaxSpentCaptchasPerAddress in a token's lifetime, so a single client
// cannot fill the record and switch captchas off for everyone else.
inline constexpr size_t kMaxSpentCaptchas = 100000;
inline constexpr size_t kMaxSpentCaptchasPerAddress = 200;

struct DecodedCaptcha {
  std::string name;       // empty when the token is not valid
  uint32_t issued = 0;    // MonotonicSeconds at issue, low 32 bits
  std::string identity;   // the deciphered block: what spends the token
};

// The built-in captcha set, installed by the resources: the names below
// "captchas/" and a loader of a built-in file by its full path ("" when
// missing).
struct BuiltinCaptchaFiles {
  std::function<std::vector<std::string>()> list;
  std::function<std::string(std::string_view path)> load;
};
void SetBuiltinCaptchaFiles(BuiltinCaptchaFiles files);

// Whether `name` may be offered: at most 16 bytes, a safe file name, and an
// image extension (.png .jpg .jpeg .gif .svg, any ASCII case).
bool IsCaptchaImageName(std::string_view name);

std::string EncodeCaptchaToken(std::string_view name, uint32_t issued, std::string_view key);
DecodedCaptcha DecodeCaptchaTokenFull(std::string_view token, std::string_view key);
// The image name of a valid token, else empty.
std::string DecodeCaptchaToken(std::string_view token, std::string_view key);

// The site's key, made on first use.
std::string GetCaptchaKey(IObj* site);

using PickCaptchaCompletion = std::function<void(std::string token, uint32_t code)>;
using CheckCaptchaCompletion = std::function<void(uint32_t code)>;

[[nodiscard]] CancelCallable PickCaptcha(IObj* site, PickCaptchaCompletion completion);
// `address` is the visitor's address as text: the spends of one address
// are bounded together.
[[nodiscard]] CancelCallable CheckCaptcha(IObj* site, std::string_view token, std::string_view answer,
                                          std::string_view address, CheckCaptchaCompletion completion);

// Whether `answer` (blanks at the ends ignored, ASCII case ignored) is one
// of the lines of an answer file (lines end at CR, LF or CR LF).
bool CaptchaAnswerMatches(std::string_view answerFile, std::string_view answer);

}  // namespace bh
