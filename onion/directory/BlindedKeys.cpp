#include "onion/directory/BlindedKeys.h"

#include "crypto/Digest.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {
constexpr char kBlindString[] = "Derive temporary signing key";
constexpr char kBasePoint[] =
    "(15112221349535400772501151409588531511454012693041857206046113283949847762202, "
    "46316835694926478169428394003475163141307993866256225615783033603165251855960)";
}  // namespace

std::string BlindingFactor(const std::string& publicKey, uint64_t period, uint64_t lengthMinutes) {
  std::string input(kBlindString, sizeof kBlindString);  // with its zero byte
  input += publicKey.substr(0, 32);
  input += kBasePoint;
  input += "key-blind" + BigEndian64(period) + BigEndian64(lengthMinutes);
  std::string h = Sha3_256(input);
  h[0] = static_cast<char>(h[0] & 0xF8);
  h[31] = static_cast<char>((h[31] & 0x7F) | 0x40);
  return h;
}

std::string BlindPublicKey(const std::string& publicKey, uint64_t period, uint64_t lengthMinutes) {
  return BlindPublicKey(publicKey, BlindingFactor(publicKey, period, lengthMinutes));
}

BlindedKeyPair BlindKeyPair(const std::string& publicKey, const std::string& privateKey, uint64_t period,
                            uint64_t lengthMinutes) {
  const std::string h = BlindingFactor(publicKey, period, lengthMinutes);
  return {BlindPublicKey(publicKey, h), BlindSecretScalar(privateKey, h)};
}

}  // namespace bh
