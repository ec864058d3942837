#include "crypto/Rc4.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "crypto/SecureWipe.h"

namespace bh {
namespace {

constexpr int kDropped = 1024;

}  // namespace

Rc4Drop1024Stream::Rc4Drop1024Stream(std::string_view key) {
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<uint8_t>(k);
  if (key.empty()) return;
  uint8_t jj = 0;
  for (size_t k = 0; k < 256; ++k) {
    jj = static_cast<uint8_t>(jj + s_[k] + static_cast<uint8_t>(key[k % key.size()]));
    std::swap(s_[k], s_[jj]);
  }
  for (int n = 0; n < kDropped; ++n) Next();
  keyed_ = true;
}

Rc4Drop1024Stream::~Rc4Drop1024Stream() { WipeMemory(this, sizeof *this); }

void Rc4Drop1024Stream::CopyFrom(const Rc4Drop1024Stream& other) {
  std::copy(std::begin(other.s_), std::end(other.s_), std::begin(s_));
  i_ = other.i_;
  j_ = other.j_;
  keyed_ = other.keyed_;
}

uint8_t Rc4Drop1024Stream::Next() {
  i_ = static_cast<uint8_t>(i_ + 1);
  j_ = static_cast<uint8_t>(j_ + s_[i_]);
  std::swap(s_[i_], s_[j_]);
  return s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
}

bool Rc4Drop1024Stream::Apply(void* data, size_t length) {
  if (!keyed_) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t n = 0; n < length; ++n) bytes[n] ^= Next();
  return true;
}

std::string Rc4Drop1024(std::string_view data, std::string_view key) {
  if (key.empty()) return {};
  Rc4Drop1024Stream state(key);
  std::string out(data);
  state.Apply(out.data(), out.size());
  return out;
}

}  // namespace bh
