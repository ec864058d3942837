#pragma once
// AES in counter mode over OpenSSL's EVP interface. A context keeps its
// keystream position across calls, so feeding pieces gives the same bytes as
// feeding their concatenation; the onion circuits keep one per direction.
#include <cstddef>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;
struct evp_cipher_st;

namespace bh {

inline constexpr size_t kAesCtrIvSize = 16;

enum class CipherDirection { Encrypt, Decrypt };

// The shared body of the two context classes; not used on its own.
class AesCtrContextBase {
 public:
  AesCtrContextBase(const AesCtrContextBase&) = delete;
  AesCtrContextBase& operator=(const AesCtrContextBase&) = delete;

  // (Re)starts the keystream at `iv` (the 16-byte initial counter block).
  // A key or IV shorter than the cipher needs is refused. On failure the
  // context is unusable: Encrypt and Decrypt return empty strings until the
  // next successful Init.
  bool Init(CipherDirection direction, std::string_view key, std::string_view iv);
  // The next keystream bytes XORed with the data; empty on failure (and for
  // empty data). In counter mode both are the same transformation.
  std::string Encrypt(std::string_view data);
  std::string Decrypt(std::string_view data);
  void Free();

 protected:
  AesCtrContextBase(const evp_cipher_st* (*cipher)(), size_t keySize);
  ~AesCtrContextBase() { Free(); }

 private:
  std::string Update(std::string_view data, CipherDirection direction);

  const evp_cipher_st* (*cipher_)();
  size_t keySize_;
  evp_cipher_ctx_st* ctx_ = nullptr;
  bool ready_ = false;
  CipherDirection direction_ = CipherDirection::Encrypt;
};

// AES-128-CTR: 16 key bytes.
class Aes128CtrContext : public AesCtrContextBase {
 public:
  Aes128CtrContext();
};

// AES-256-CTR: 32 key bytes.
class Aes256CtrContext : public AesCtrContextBase {
 public:
  Aes256CtrContext();
};

// One-shot AES-256-CTR from the given counter block (32-byte key, 16-byte
// IV). The result is as long as the data; empty on failure.
std::string Aes256CtrEncrypt(std::string_view data, std::string_view key, std::string_view iv);
std::string Aes256CtrDecrypt(std::string_view data, std::string_view key, std::string_view iv);

}  // namespace bh
