#pragma once
// A filter that scrambles what is written and unscrambles what is read: 10
// random salt bytes in clear ahead of the data, then the data XORed with an
// RC4-drop[1024] keystream keyed by SHA-1(salt, key text, a fixed constant).
// Reading and writing keep separate states and salts. It keeps casual eyes
// and editors off stored data; it is not a secret against a determined
// reader, since the key text is built in.
#include <memory>
#include <string>

#include "files/stream/StreamFilter.h"

namespace bh {

class Rc4Drop1024Stream;

class ScramblingStream : public StreamFilter {
 public:
  static constexpr size_t kSaltSize = 10;

  ScramblingStream(IStrm& next, std::string keyText);
  ~ScramblingStream() override;

  // The first write sends a fresh salt by itself; a stream never written to
  // writes nothing at all.
  void Write(std::string_view data) override;
  void Flush() override { next_.Flush(); }
  // The next stream's count, less the salt while it has not been read.
  uint64_t GetReadableBytes() override;
  // The first read takes the salt (EndException when fewer than 10 bytes).
  std::string Read(uint64_t maxBytes, bool partialOk) override;

 private:
  std::unique_ptr<Rc4Drop1024Stream> Keystream(const std::string& salt) const;

  std::string keyText_;
  std::unique_ptr<Rc4Drop1024Stream> readState_;
  std::unique_ptr<Rc4Drop1024Stream> writeState_;
};

}  // namespace bh
