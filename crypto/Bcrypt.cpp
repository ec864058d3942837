#include "crypto/Bcrypt.h"

#include <cstring>

#include "crypto/BlowfishTables.h"
#include "crypto/ConstantTime.h"
#include "crypto/RandomBytes.h"
#include "crypto/SecureWipe.h"

namespace bh {
namespace {

constexpr char kAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The 24-byte text that bcrypt encrypts 64 times with the expanded key.
constexpr char kMagic[] = "OrpheanBeholderScryDoubt";
constexpr int kMagicWords = 6;

enum class KeyForm { WithTrailingZero, Bare };

int AlphabetValue(char c) {
  if (c == '.') return 0;
  if (c == '/') return 1;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 2;
  if (c >= 'a' && c <= 'z') return c - 'a' + 28;
  if (c >= '0' && c <= '9') return c - '0' + 54;
  return -1;
}

struct Blowfish {
  uint32_t p[18];
  uint32_t s[4][256];

  Blowfish() {
    std::memcpy(p, kBlowfishInitialP, sizeof p);
    std::memcpy(s, kBlowfishInitialS, sizeof s);
  }
  ~Blowfish() { WipeMemory(this, sizeof *this); }
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;

  uint32_t F(uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 255]) ^ s[2][(x >> 8) & 255]) + s[3][x & 255];
  }

  void Encrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left ^ p[0];
    uint32_t r = right;
    for (int i = 1; i < 16; i += 2) {
      r ^= F(l) ^ p[i];
      l ^= F(r) ^ p[i + 1];
    }
    r ^= p[17];
    left = r;
    right = l;
  }
};

// The next 32-bit word of a byte stream that repeats cyclically, read most
// significant byte first.
uint32_t StreamWord(std::string_view data, size_t& pos) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    word = (word << 8) | static_cast<unsigned char>(data[pos]);
    pos = (pos + 1) % data.size();
  }
  return word;
}

// XORs the P-array with the key stream, then replaces P and the S-boxes by a
// chain of encryptions starting from a zero block. With a salt, the block is
// XORed with the next 8 salt bytes before each encryption.
void Expand(Blowfish& bf, std::string_view key, std::string_view salt) {
  size_t keyPos = 0;
  for (uint32_t& word : bf.p) word ^= StreamWord(key, keyPos);

  size_t saltPos = 0;
  uint32_t left = 0;
  uint32_t right = 0;
  auto next = [&](uint32_t& a, uint32_t& b) {
    if (!salt.empty()) {
      left ^= StreamWord(salt, saltPos);
      right ^= StreamWord(salt, saltPos);
    }
    bf.Encrypt(left, right);
    a = left;
    b = right;
  };
  for (int i = 0; i < 18; i += 2) next(bf.p[i], bf.p[i + 1]);
  for (auto& box : bf.s) {
    for (int i = 0; i < 256; i += 2) next(box[i], box[i + 1]);
  }
}

bool CostInRange(uint32_t cost) { return cost >= kBcryptMinCost && cost <= kBcryptMaxCost; }

// The key as bcrypt reads it: all password bytes, and for "$2a$" one zero
// byte more. Only the first 72 bytes ever reach the key schedule.
std::string MakeKey(std::string_view password, KeyForm form) {
  std::string key(password);
  if (form == KeyForm::WithTrailingZero) key.push_back('\0');
  return key;
}

}  // namespace

std::string BcryptRaw(std::string_view key, std::string_view salt, uint32_t cost) {
  if (!CostInRange(cost)) return {};
  Blowfish bf;
  if (!key.empty() && !salt.empty()) Expand(bf, key, salt);
  const uint64_t rounds = uint64_t{1} << cost;
  for (uint64_t round = 0; round < rounds; ++round) {
    if (!key.empty()) Expand(bf, key, {});
    if (!salt.empty()) Expand(bf, salt, {});
  }

  uint32_t words[kMagicWords];
  size_t pos = 0;
  const std::string_view magic(kMagic, sizeof kMagic - 1);
  for (uint32_t& word : words) word = StreamWord(magic, pos);
  for (int i = 0; i < 64; ++i) {
    for (int block = 0; block < kMagicWords; block += 2) bf.Encrypt(words[block], words[block + 1]);
  }

  std::string raw(kBcryptRawSize, '\0');
  for (size_t i = 0; i < kBcryptRawSize; ++i) {
    raw[i] = static_cast<char>(words[i / 4] >> (24 - 8 * (i % 4)));
  }
  WipeMemory(words, sizeof words);
  return raw;
}

std::string BcryptBase64Encode(std::string_view bytes) {
  const size_t chars = (8 * bytes.size() + 5) / 6;
  std::string text;
  text.reserve(chars);
  for (size_t k = 0; k < chars; ++k) {
    // Bits 6k .. 6k+5 of the byte string, most significant bit first.
    unsigned value = 0;
    for (size_t bit = 6 * k; bit < 6 * k + 6; ++bit) {
      const size_t byte = bit / 8;
      const unsigned b =
          byte < bytes.size() ? (static_cast<unsigned char>(bytes[byte]) >> (7 - bit % 8)) & 1 : 0;
      value = (value << 1) | b;
    }
    text.push_back(kAlphabet[value]);
  }
  return text;
}

std::string BcryptBase64Decode(std::string_view text) {
  std::string bytes(6 * text.size() / 8, '\0');
  for (size_t k = 0; k < text.size(); ++k) {
    const int value = AlphabetValue(text[k]);
    if (value < 0) return {};
    for (int i = 0; i < 6; ++i) {
      const size_t bit = 6 * k + i;
      if (bit / 8 >= bytes.size()) break;
      if ((value >> (5 - i)) & 1) bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (0x80 >> (bit % 8)));
    }
  }
  return bytes;
}

std::string Bcrypt(std::string_view password, uint32_t cost) {
  if (!CostInRange(cost)) return {};
  const std::string salt = RandomBytes(kBcryptSaltSize);
  std::string key = MakeKey(password, KeyForm::WithTrailingZero);
  std::string raw = BcryptRaw(key, salt, cost);
  WipeString(key);
  std::string text = "$2a$" + std::to_string(cost) + "$" + BcryptBase64Encode(salt) +
                     BcryptBase64Encode(raw);
  WipeString(raw);
  return text;
}

bool BcryptCheck(std::string_view password, std::string_view hashText) {
  std::string_view rest = hashText;
  KeyForm form;
  if (rest.starts_with("$2a$")) {
    rest.remove_prefix(4);
    form = KeyForm::WithTrailingZero;
  } else if (rest.starts_with("$2$")) {
    rest.remove_prefix(3);
    form = KeyForm::Bare;
  } else {
    return false;
  }

  const size_t dollar = rest.find('$');
  if (dollar == std::string_view::npos) return false;
  const std::string_view costText = rest.substr(0, dollar);
  rest.remove_prefix(dollar + 1);
  if (costText.empty()) return false;
  uint32_t cost = 0;
  for (char c : costText) {
    if (c < '0' || c > '9') return false;
    // Saturate: any value past the bound is refused below, and leading zeros
    // ("05") still read as the number they spell.
    cost = cost > kBcryptMaxCost ? cost : cost * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!CostInRange(cost)) return false;

  if (rest.size() < 22) return false;
  const std::string salt = BcryptBase64Decode(rest.substr(0, 22));
  if (salt.size() != kBcryptSaltSize) return false;
  const std::string stored = BcryptBase64Decode(rest.substr(22));
  if (stored.size() != kBcryptRawSize) return false;

  std::string key = MakeKey(password, form);
  std::string raw = BcryptRaw(key, salt, cost);
  WipeString(key);
  const bool match = ConstantTimeEqual(raw, stored);
  WipeString(raw);
  return match;
}

}  // namespace bh
