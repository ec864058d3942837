#pragma once
// RC4 with the first 1024 keystream bytes discarded (RC4-drop[1024]), for the
// enciphered feed payloads, the remote-login exchange between sites and the
// scrambling of stored settings. The early keystream of RC4 is biased;
// dropping it is what makes the variant usable at all. The same call
// enciphers and deciphers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The data XORed with the keystream that follows the first 1024 bytes. The
// key must hold at least one byte; an empty key gives the empty string, so
// the data never goes out unenciphered.
std::string Rc4Drop1024(std::string_view data, std::string_view key);

// The same keystream as a running state, for data that arrives in pieces:
// Apply continues where the previous call stopped. The state is wiped when
// the object goes.
class Rc4Drop1024Stream {
 public:
  // The key must hold at least one byte (see IsKeyed).
  explicit Rc4Drop1024Stream(std::string_view key);
  ~Rc4Drop1024Stream();
  Rc4Drop1024Stream(const Rc4Drop1024Stream&) = delete;
  Rc4Drop1024Stream& operator=(const Rc4Drop1024Stream&) = delete;

  // False for an empty key; Apply then leaves data alone and reports false.
  bool IsKeyed() const { return keyed_; }
  // XORs `length` bytes in place with the next keystream bytes.
  bool Apply(void* data, size_t length);
  // Takes over `other`'s position in its keystream (key state included), so
  // that a writer can step back to a saved point.
  void CopyFrom(const Rc4Drop1024Stream& other);

 private:
  uint8_t Next();

  uint8_t s_[256];
  uint8_t i_ = 0;
  uint8_t j_ = 0;
  bool keyed_ = false;
};

}  // namespace bh
