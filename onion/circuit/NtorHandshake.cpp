#include "onion/circuit/NtorHandshake.h"

#include "crypto/ConstantTime.h"
#include "crypto/Hmac.h"
#include "crypto/RandomBytes.h"
#include "crypto/SecureWipe.h"
#include "crypto/curve25519/X25519.h"
#include "onion/link/Cells.h"

namespace bh {

namespace {

constexpr std::string_view kProtoId = "ntor-curve25519-sha256-1";
constexpr std::string_view kTagMac = "ntor-curve25519-sha256-1:mac";
constexpr std::string_view kTagKey = "ntor-curve25519-sha256-1:key_extract";
constexpr std::string_view kTagVerify = "ntor-curve25519-sha256-1:verify";
constexpr std::string_view kTagExpand = "ntor-curve25519-sha256-1:key_expand";
constexpr size_t kIdSize = 20;
constexpr size_t kKeySize = 32;

// Both sides derive the same verify value, AUTH and key seed from the same
// secret input; only the way the two Diffie-Hellman products are reached
// differs.
struct NtorDerived {
  std::string auth;
  std::string expanded;
};

std::optional<NtorDerived> Derive(const std::string& exp1, const std::string& exp2, std::string_view id,
                                  std::string_view bigB, std::string_view bigX, std::string_view bigY) {
  if (exp1.empty() || exp2.empty()) return std::nullopt;
  std::string secretInput;
  secretInput.reserve(2 * kKeySize + kIdSize + 3 * kKeySize + kProtoId.size());
  secretInput.append(exp1).append(exp2).append(id).append(bigB).append(bigX).append(bigY).append(kProtoId);
  std::string verify = HmacSha256(kTagVerify, secretInput);
  std::string authInput;
  authInput.append(verify).append(id).append(bigB).append(bigY).append(bigX).append(kProtoId).append("Server");
  NtorDerived derived;
  derived.auth = HmacSha256(kTagMac, authInput);
  std::string keySeed = HmacSha256(kTagKey, secretInput);
  derived.expanded = HkdfSha256Expand(keySeed, kTagExpand, NtorHandshake::kExpandedKeySize);
  WipeString(secretInput);
  WipeString(verify);
  WipeString(keySeed);
  if (derived.auth.empty() || derived.expanded.size() != NtorHandshake::kExpandedKeySize) return std::nullopt;
  return derived;
}

std::string OnionSkin(std::string_view id, std::string_view b, std::string_view x) {
  std::string skin;
  skin.reserve(kNtorOnionSkinSize);
  skin.push_back(static_cast<char>(kHandshakeTypeNtor >> 8));
  skin.push_back(static_cast<char>(kHandshakeTypeNtor & 0xFF));
  const size_t hlen = id.size() + b.size() + x.size();
  skin.push_back(static_cast<char>(hlen >> 8));
  skin.push_back(static_cast<char>(hlen & 0xFF));
  skin.append(id).append(b).append(x);
  return skin;
}

}  // namespace

HopKeyMaterial::~HopKeyMaterial() {
  WipeString(df);
  WipeString(db);
  WipeString(kf);
  WipeString(kb);
  WipeString(kh);
}

HopKeyMaterial SplitHopKeys(std::string_view expanded) {
  HopKeyMaterial keys;
  if (expanded.size() < 92) return keys;
  keys.df.assign(expanded.substr(0, 20));
  keys.db.assign(expanded.substr(20, 20));
  keys.kf.assign(expanded.substr(40, 16));
  keys.kb.assign(expanded.substr(56, 16));
  keys.kh.assign(expanded.substr(72, 20));
  return keys;
}

std::string NtorHandshake::Start(std::string_view id, std::string_view b) {
  std::string secret = GenerateX25519PrivateKey();
  std::string skin = StartWithSecret(id, b, secret);
  WipeString(secret);
  return skin;
}

std::string NtorHandshake::StartWithSecret(std::string_view id, std::string_view b, std::string_view secret) {
  Reset();
  if (id.size() != kIdSize || b.size() != kKeySize || secret.size() != kKeySize) return {};
  id_.assign(id);
  b_.assign(b);
  x_.assign(secret);
  // The X25519 clamping, so that a given secret behaves as a drawn one.
  x_[0] = static_cast<char>(x_[0] & 0xF8);
  x_[31] = static_cast<char>((x_[31] & 0x7F) | 0x40);
  publicX_ = X25519PublicKey(x_);
  return OnionSkin(id_, b_, publicX_);
}

std::optional<HopKeyMaterial> NtorHandshake::Complete(std::string_view y, std::string_view auth) {
  if (!Pending() || y.size() != kKeySize || auth.size() != kHmacSha256Size) return std::nullopt;
  const std::string bigY(y);
  std::string exp1 = X25519SharedSecret(x_, bigY);
  std::string exp2 = X25519SharedSecret(x_, b_);
  std::optional<NtorDerived> derived = Derive(exp1, exp2, id_, b_, publicX_, bigY);
  WipeString(exp1);
  WipeString(exp2);
  if (!derived || !ConstantTimeEqual(derived->auth, auth)) {
    if (derived) WipeString(derived->expanded);
    return std::nullopt;
  }
  HopKeyMaterial keys = SplitHopKeys(derived->expanded);
  WipeString(derived->expanded);
  Reset();
  return keys;
}

void NtorHandshake::Reset() {
  WipeString(x_);
  x_.clear();
  id_.clear();
  b_.clear();
  publicX_.clear();
}

std::string NtorServerReply(std::string_view id, std::string_view b, std::string_view bigB, std::string_view x,
                            std::string_view y, std::string* expanded) {
  if (id.size() != kIdSize || b.size() != kKeySize || bigB.size() != kKeySize || x.size() != kKeySize ||
      y.size() != kKeySize)
    return {};
  const std::string secretY(y);
  const std::string bigY = X25519PublicKey(secretY);
  std::string exp1 = X25519SharedSecret(secretY, std::string(x));
  std::string exp2 = X25519SharedSecret(std::string(b), std::string(x));
  std::optional<NtorDerived> derived = Derive(exp1, exp2, id, bigB, x, bigY);
  WipeString(exp1);
  WipeString(exp2);
  if (!derived) return {};
  if (expanded != nullptr) *expanded = derived->expanded;
  WipeString(derived->expanded);
  return bigY + derived->auth;
}

}  // namespace bh
