#include "files/stream/ScramblingStream.h"

#include <utility>

#include "crypto/Digest.h"
#include "crypto/RandomBytes.h"
#include "crypto/Rc4.h"

namespace bh {
namespace {

// The fixed tail of the key material; the same for writing and reading.
constexpr char kKeyConstant[8] = {'b', 'h', 's', 'c', 'r', 'm', 'b', '1'};

}  // namespace

ScramblingStream::ScramblingStream(IStrm& next, std::string keyText)
    : StreamFilter(next), keyText_(std::move(keyText)) {}

ScramblingStream::~ScramblingStream() = default;

std::unique_ptr<Rc4Drop1024Stream> ScramblingStream::Keystream(const std::string& salt) const {
  std::string material = salt;
  material += keyText_;
  material.append(kKeyConstant, sizeof kKeyConstant);
  auto keystream = std::make_unique<Rc4Drop1024Stream>(Sha1Digest(material));
  // Without a digest there is no keystream; never pass the data on as it is.
  if (!keystream->IsKeyed()) throw Exception("scrambling keystream unavailable");
  return keystream;
}

void ScramblingStream::Write(std::string_view data) {
  if (!writeState_) {
    const std::string salt = RandomBytes(kSaltSize);
    writeState_ = Keystream(salt);
    next_.Write(salt);
  }
  std::string scrambled(data);
  writeState_->Apply(scrambled.data(), scrambled.size());
  next_.Write(scrambled);
}

uint64_t ScramblingStream::GetReadableBytes() {
  const uint64_t bytes = next_.GetReadableBytes();
  if (readState_) return bytes;
  return bytes > kSaltSize ? bytes - kSaltSize : 0;
}

std::string ScramblingStream::Read(uint64_t maxBytes, bool partialOk) {
  if (!readState_) {
    const std::string salt = next_.Read(kSaltSize, false);
    if (salt.size() != kSaltSize) throw EndException();
    readState_ = Keystream(salt);
  }
  std::string data = next_.Read(maxBytes, partialOk);
  readState_->Apply(data.data(), data.size());
  return data;
}

}  // namespace bh
