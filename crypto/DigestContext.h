#pragma once
// A running SHA3-256 (or SHA-1) digest. An onion circuit hop keeps one per
// direction and reads the digest of everything fed so far from a copy, which
// leaves the running state undisturbed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;
struct evp_md_st;

namespace bh {

class DigestContext {
 public:
  DigestContext() = default;
  ~DigestContext() { Free(); }
  DigestContext(DigestContext&& other) noexcept;
  DigestContext& operator=(DigestContext&& other) noexcept;
  // Copies are explicit (CopyFrom): an accidental copy of a circuit's digest
  // would fork its state silently.
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;

  // Starts a new SHA3-256 digest, dropping whatever the holder held.
  // False when OpenSSL refuses; the holder is then empty.
  bool InitSha3_256();
  // Starts a new SHA-1 digest, the running digest of the relay cells of an
  // onion circuit's hops. Final refuses it (it is not 32 bytes); read it with
  // CurrentDigest.
  bool InitSha1();
  // Feeds bytes in. False when the holder is empty or OpenSSL fails.
  bool Update(const void* data, size_t length);
  bool Update(std::string_view data) { return Update(data.data(), data.size()); }
  // Makes this holder a copy of `other`'s state; `other` goes on unchanged.
  bool CopyFrom(const DigestContext& other);
  // Writes the digest of everything fed so far. The context is finished
  // afterwards: Update, Final and copies of it fail until the next Init, so
  // a second read can never pass bytes off as a digest. On failure `out` is
  // left untouched.
  bool Final(std::span<uint8_t, 32> out);
  // The digest of everything fed so far, read from a copy; the running state
  // goes on. Empty on failure.
  std::string CurrentDigest() const;
  void Free();
  bool IsEmpty() const { return ctx_ == nullptr; }

 private:
  bool Init(const evp_md_st* md);
  evp_md_ctx_st* ctx_ = nullptr;
  bool finished_ = false;
};

}  // namespace bh
