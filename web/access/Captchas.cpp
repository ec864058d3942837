#include "web/access/Captchas.h"

#include <cassert>
#include <cstring>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "core/app/PostTask.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/time/Clock.h"
#include "crypto/Hmac.h"
#include "crypto/RandomBytes.h"
#include "files/dirs/EnumDirectory.h"
#include "files/path/SafeFileName.h"
#include "files/whole/WholeFileRead.h"
#include "net/NetworkLoop.h"
#include "web/front/FrontKeys.h"

namespace bh {
namespace {

constexpr size_t kNameBytes = 16;
constexpr size_t kBlockBytes = 24;
constexpr size_t kHalf = kBlockBytes / 2;
constexpr uint64_t kAnswerFileLimit = 16384;
constexpr uint32_t kSitePathPropertyId = front::kPath;

BuiltinCaptchaFiles& Builtins() {
  static BuiltinCaptchaFiles files;
  return files;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Four Feistel rounds with HMAC-SHA-256 as the round function: a strong
// pseudorandom permutation of the 24-byte block (Luby-Rackoff).
void Feistel(unsigned char* block, std::string_view key, bool decipher) {
  unsigned char* left = block;
  unsigned char* right = block + kHalf;
  for (int step = 0; step < 4; ++step) {
    const int round = decipher ? 3 - step : step;
    // Enciphering mixes the right half into the left and swaps; deciphering
    // undoes the rounds in reverse.
    unsigned char* from = decipher ? left : right;
    unsigned char* into = decipher ? right : left;
    std::string input(1, static_cast<char>(round));
    input.append(reinterpret_cast<const char*>(from), kHalf);
    const std::string mask = HmacSha256(input, key);
    for (size_t i = 0; i < kHalf; ++i) into[i] ^= static_cast<unsigned char>(mask[i]);
    // The halves trade roles instead of places; after four rounds they are
    // back where they started.
    std::swap(left, right);
  }
}

InterfacePtr<IProp> SiteProps(IObj* site) { return InterfacePtr<IProp>(CastTo<IProp>(site)); }

ComponentPath CaptchaFolder(IObj* site) {
  ComponentPath path;
  if (auto props = SiteProps(site)) {
    const Value folder = props->Get(Value(kSitePathPropertyId));
    for (const std::string& part : folder.GetStringList()) path.push_back(part);
  }
  path.push_back("0_site");
  path.push_back("captchas");
  return path;
}

uint32_t NowSeconds() { return static_cast<uint32_t>(MonotonicSeconds()); }

bool Expired(uint32_t issued, uint32_t now) {
  // Unsigned distance; a time "ahead" of now wraps to a huge age.
  return uint32_t(now - issued) > kCaptchaLifetimeSeconds;
}

// Records the token as spent, each entry as [issued, address]; false when
// it was spent before, its address has spent its share, or the record is
// full.
bool SpendCaptcha(IObj* site, const DecodedCaptcha& decoded, std::string_view address) {
  InterfacePtr<IProp> props = SiteProps(site);
  if (!props) return false;
  Value held = props->Set(Value(kUsedCaptchaTokensId), Value());
  PropertyMap spent = held.Type() == ValueType::Map ? std::move(held.MutableMap()) : PropertyMap();
  const uint32_t now = NowSeconds();
  size_t byAddress = 0;
  // Forget only tokens that have expired: they are refused anyway.
  for (auto it = spent.begin(); it != spent.end();) {
    const ValueList& entry = it->second.GetList();
    if (entry.size() != 2 || Expired(entry[0].ToUInt32Or(0), now)) {
      it = spent.erase(it);
      continue;
    }
    if (entry[1].GetString() == address) ++byAddress;
    ++it;
  }
  bool fresh = false;
  const Value key(decoded.identity);
  if (!spent.Contains(key) && byAddress < kMaxSpentCaptchasPerAddress && spent.size() < kMaxSpentCaptchas) {
    spent.Set(key, Value(ValueList{Value(decoded.issued), Value(std::string(address))}));
    fresh = true;
  }
  props->Set(Value(kUsedCaptchaTokensId), Value(std::move(spent)));
  return fresh;
}

CancelCallable PostCode(CheckCaptchaCompletion completion, uint32_t code) {
  return PostCancellableToMainThread([completion = std::move(completion), code] { completion(code); });
}

}  // namespace

void SetBuiltinCaptchaFiles(BuiltinCaptchaFiles files) { Builtins() = std::move(files); }

bool IsCaptchaImageName(std::string_view name) {
  if (name.empty() || name.size() > kNameBytes) return false;
  if (MakeSafeFileName(std::string(name), kSafeNameLimit) != name) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  for (char c : name.substr(dot)) ext.push_back(LowerAscii(c));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".svg";
}

std::string EncodeCaptchaToken(std::string_view name, uint32_t issued, std::string_view key) {
  unsigned char block[kBlockBytes] = {};
  std::memcpy(block, name.data(), std::min(name.size(), kNameBytes));
  for (int i = 0; i < 4; ++i) block[kNameBytes + i] = static_cast<unsigned char>(issued >> (8 * i));
  const std::string random = RandomBytes(4);
  std::memcpy(block + kNameBytes + 4, random.data(), 4);
  Feistel(block, key, false);
  return Base32Encode(std::string_view(reinterpret_cast<const char*>(block), kBlockBytes));
}

DecodedCaptcha DecodeCaptchaTokenFull(std::string_view token, std::string_view key) {
  DecodedCaptcha out;
  if (key.empty() || token.size() != 39) return out;
  // The decoder takes either case; the three spare bits of the last
  // character are ignored, and the block, not the spelling, is what counts.
  const std::string bytes = Base32Decode(token);
  if (bytes.size() != kBlockBytes) return out;
  unsigned char block[kBlockBytes];
  std::memcpy(block, bytes.data(), kBlockBytes);
  Feistel(block, key, true);
  size_t length = 0;
  while (length < kNameBytes && block[length] != 0) ++length;
  for (size_t i = length; i < kNameBytes; ++i) {
    if (block[i] != 0) return out;  // padding is part of what binds a token
  }
  const std::string_view name(reinterpret_cast<const char*>(block), length);
  if (!IsCaptchaImageName(name)) return out;
  out.name.assign(name);
  for (int i = 0; i < 4; ++i) out.issued |= uint32_t(block[kNameBytes + i]) << (8 * i);
  out.identity.assign(reinterpret_cast<const char*>(block), kBlockBytes);
  return out;
}

std::string DecodeCaptchaToken(std::string_view token, std::string_view key) {
  return DecodeCaptchaTokenFull(token, key).name;
}

std::string GetCaptchaKey(IObj* site) {
  InterfacePtr<IProp> props = SiteProps(site);
  if (!props) return std::string();
  std::string key = props->Get(Value(kCaptchaKeyId)).CopyString();
  if (key.empty()) {
    key = RandomBytes(32);
    props->Set(Value(kCaptchaKeyId), Value(key));
  }
  return key;
}

bool CaptchaAnswerMatches(std::string_view file, std::string_view answer) {
  answer = TrimBlanks(answer);
  if (answer.empty()) return false;
  size_t at = 0;
  for (;;) {
    size_t end = at;
    while (end < file.size() && file[end] != '\r' && file[end] != '\n') ++end;
    const std::string_view line = TrimBlanks(file.substr(at, end - at));
    if (line.size() == answer.size()) {
      bool same = true;
      for (size_t i = 0; i < line.size() && same; ++i) same = LowerAscii(line[i]) == LowerAscii(answer[i]);
      if (same) return true;
    }
    if (end >= file.size()) return false;
    at = end + (file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n' ? 2 : 1);
  }
}

CancelCallable PickCaptcha(IObj* site, PickCaptchaCompletion completion) {
  assert(OnNetworkMainThread());
  const std::string key = GetCaptchaKey(site);
  InterfacePtr<IObj> held(site);
  auto slot = MakeCancelSlot();
  slot->Set(EnumDirectory(
      CaptchaFolder(site), HiddenEntries::Exclude, kEnumWholeFolder,
      [key, held, slot, completion = std::move(completion)](std::vector<std::string> names, uint32_t,
                                                            EnumContinuation) {
        slot->Clear();
        if (names.empty() && Builtins().list) names = Builtins().list();
        std::vector<std::string> offered;
        for (std::string& name : names) {
          if (IsCaptchaImageName(name)) offered.push_back(std::move(name));
        }
        if (offered.empty()) {
          completion(std::string(), kNoCaptchaAvailable);
          return;
        }
        const std::string& name = offered[Random32() % offered.size()];
        completion(EncodeCaptchaToken(name, NowSeconds(), key), 0);
      }));
  return [slot] { slot->Cancel(); };
}

CancelCallable CheckCaptcha(IObj* site, std::string_view token, std::string_view answer, std::string_view address,
                            CheckCaptchaCompletion completion) {
  assert(OnNetworkMainThread());
  if (token.empty()) return PostCode(std::move(completion), kCaptchaMissing);
  // Tokens that do not decode or have expired are refused before anything
  // is recorded, so garbage cannot crowd out the record of spent tokens.
  const DecodedCaptcha decoded = DecodeCaptchaTokenFull(token, GetCaptchaKey(site));
  if (decoded.name.empty() || Expired(decoded.issued, NowSeconds())) {
    return PostCode(std::move(completion), kCaptchaFailed);
  }
  const bool fresh = SpendCaptcha(site, decoded, address);
  const std::string trimmed(TrimBlanks(answer));
  if (!fresh || trimmed.empty()) return PostCode(std::move(completion), kCaptchaFailed);
  ComponentPath path = CaptchaFolder(site);
  path.push_back(decoded.name + ".answer.txt");
  auto slot = MakeCancelSlot();
  CancelHandle read = ReadFileCached(
      path, 0, kAnswerFileLimit,
      [slot, name = decoded.name, trimmed, completion = std::move(completion)](std::string content, uint32_t) {
        slot->Clear();
        if (content.empty() && Builtins().load) content = Builtins().load("captchas/" + name + ".answer.txt");
        completion(CaptchaAnswerMatches(content, trimmed) ? 0 : kCaptchaFailed);
      });
  slot->Set([read] { read(); });
  return [slot] { slot->Cancel(); };
}

}  // namespace bh
