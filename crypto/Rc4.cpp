#include "crypto/Rc4.h"

#include <cstdint>
#include <utility>

#include <openssl/crypto.h>

namespace bh {
namespace {

constexpr int kDropped = 1024;

struct Rc4State {
  uint8_t s[256];
  uint8_t i = 0;
  uint8_t j = 0;

  explicit Rc4State(std::string_view key) {
    for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
    uint8_t jj = 0;
    for (size_t k = 0; k < 256; ++k) {
      jj = static_cast<uint8_t>(jj + s[k] + static_cast<uint8_t>(key[k % key.size()]));
      std::swap(s[k], s[jj]);
    }
  }
  ~Rc4State() { OPENSSL_cleanse(this, sizeof *this); }
  Rc4State(const Rc4State&) = delete;
  Rc4State& operator=(const Rc4State&) = delete;

  uint8_t Next() {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    return s[static_cast<uint8_t>(s[i] + s[j])];
  }
};

}  // namespace

std::string Rc4Drop1024(std::string_view data, std::string_view key) {
  if (key.empty()) return {};
  Rc4State state(key);
  for (int n = 0; n < kDropped; ++n) state.Next();
  std::string out(data);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ state.Next());
  return out;
}

}  // namespace bh
