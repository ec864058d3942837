#include "onion/client/HsNtor.h"

#include <cstdint>

#include "crypto/ConstantTime.h"
#include "crypto/Digest.h"
#include "crypto/SecureWipe.h"
#include "crypto/curve25519/X25519.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {

const std::string kNtorProto = kHsNtorProtoId;
const std::string kNtorHsEnc = kNtorProto + ":hs_key_extract";
const std::string kNtorHsExpand = kNtorProto + ":hs_key_expand";
const std::string kNtorHsVerify = kNtorProto + ":hs_verify";
const std::string kNtorHsMacTag = kNtorProto + ":hs_mac";
const std::string kNtorHsServer = kNtorProto + "Server";

std::string NtorDrawOrUse(std::string_view secret) {
  if (secret.empty()) return GenerateX25519PrivateKey();
  return std::string(secret);
}

// The rendezvous secret and the two values it feeds, shared by both roles.
struct NtorRendSecrets {
  std::string seed;
  std::string authInputMac;
};
NtorRendSecrets NtorRendezvousSecrets(const std::string& exp1, const std::string& exp2, std::string_view authKey,
                              std::string_view bigB, std::string_view bigX, std::string_view bigY) {
  NtorRendSecrets out;
  if (exp1.empty() || exp2.empty()) return out;
  std::string input = exp1 + exp2;
  input.append(authKey).append(bigB).append(bigX).append(bigY).append(kNtorProto);
  const std::string verify = HsMac(input, kNtorHsVerify);
  std::string authInput = verify;
  authInput.append(authKey).append(bigB).append(bigY).append(bigX).append(kNtorHsServer);
  out.authInputMac = HsMac(authInput, kNtorHsMacTag);
  out.seed = HsMac(input, kNtorHsEnc);
  WipeString(input);
  return out;
}

}  // namespace

std::string HsMac(std::string_view key, std::string_view msg) {
  std::string input = BigEndian64(key.size());
  input.append(key).append(msg);
  std::string mac = Sha3_256(input);
  WipeString(input);
  return mac;
}

std::string Credential(std::string_view identityPublicKey) {
  return Sha3_256(std::string("credential").append(identityPublicKey));
}

std::string Subcredential(std::string_view credential, std::string_view blindedPublicKey) {
  return Sha3_256(std::string("subcredential").append(credential).append(blindedPublicKey));
}

std::string SubcredentialOf(std::string_view identityPublicKey, std::string_view blindedPublicKey) {
  return Subcredential(Credential(identityPublicKey), blindedPublicKey);
}

HsIntroKeys IntroKeys(std::string_view introSecretInput, std::string_view subcredential) {
  std::string input(introSecretInput);
  input.append(kNtorHsEnc).append(kNtorHsExpand).append(subcredential);
  std::string keys = Shake256(input, 64);
  WipeString(input);
  HsIntroKeys out;
  if (keys.size() == 64) {
    out.encKey = keys.substr(0, 32);
    out.macKey = keys.substr(32, 32);
  }
  WipeString(keys);
  return out;
}

HsClientIntro ClientIntroKeys(std::string_view authKey, std::string_view bigB, std::string_view subcredential,
                              std::string_view secret) {
  HsClientIntro out;
  out.x = NtorDrawOrUse(secret);
  out.bigX = X25519PublicKey(out.x);
  std::string exp = X25519SharedSecret(out.x, std::string(bigB));
  if (exp.empty() || out.bigX.empty()) return out;
  std::string input = exp;
  input.append(authKey).append(out.bigX).append(bigB).append(kNtorProto);
  out.keys = IntroKeys(input, subcredential);
  WipeString(input);
  WipeString(exp);
  return out;
}

HsIntroKeys ServiceIntroKeys(std::string_view bigX, std::string_view authKey, std::string_view b,
                             std::string_view bigB, std::string_view subcredential) {
  std::string exp = X25519SharedSecret(std::string(b), std::string(bigX));
  if (exp.empty()) return {};
  std::string input = exp;
  input.append(authKey).append(bigX).append(bigB).append(kNtorProto);
  HsIntroKeys keys = IntroKeys(input, subcredential);
  WipeString(input);
  WipeString(exp);
  return keys;
}

HsServiceReply ServiceHandshakeReply(std::string_view bigX, std::string_view authKey, std::string_view b,
                                     std::string_view bigB, std::string_view secret) {
  HsServiceReply out;
  std::string y = NtorDrawOrUse(secret);
  out.bigY = X25519PublicKey(y);
  std::string exp1 = X25519SharedSecret(y, std::string(bigX));
  std::string exp2 = X25519SharedSecret(std::string(b), std::string(bigX));
  NtorRendSecrets secrets = NtorRendezvousSecrets(exp1, exp2, authKey, bigB, bigX, out.bigY);
  out.authInputMac = std::move(secrets.authInputMac);
  out.ntorKeySeed = std::move(secrets.seed);
  WipeString(y);
  WipeString(exp1);
  WipeString(exp2);
  return out;
}

std::optional<std::string> ClientHandshakeCheck(const HsClientHandshake& state, std::string_view bigY,
                                                std::string_view auth) {
  if (!state.Pending()) return std::nullopt;
  std::string exp1 = X25519SharedSecret(state.x, std::string(bigY));
  std::string exp2 = X25519SharedSecret(state.x, state.bigB);
  NtorRendSecrets secrets = NtorRendezvousSecrets(exp1, exp2, state.authKey, state.bigB, state.bigX, bigY);
  WipeString(exp1);
  WipeString(exp2);
  if (secrets.seed.empty() || !ConstantTimeEqual(auth, secrets.authInputMac)) return std::nullopt;
  return std::move(secrets.seed);
}

HsHopKeys ExpandHopKeys(std::string_view ntorKeySeed) {
  std::string input(ntorKeySeed);
  input.append(kNtorHsExpand);
  std::string k = Shake256(input, 128);
  WipeString(input);
  HsHopKeys keys;
  if (k.size() == 128) {
    keys.df = k.substr(0, 32);
    keys.db = k.substr(32, 32);
    keys.kf = k.substr(64, 32);
    keys.kb = k.substr(96, 32);
  }
  WipeString(k);
  return keys;
}

}  // namespace bh
