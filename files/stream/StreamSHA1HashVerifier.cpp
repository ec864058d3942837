#include "files/stream/StreamSHA1HashVerifier.h"

#include <algorithm>

#include "crypto/Digest.h"

namespace bh {
namespace {

// The length field holds 32 bits; larger writes are sent as several blocks.
constexpr size_t kMaxBlock = UINT32_MAX;
constexpr size_t kDigestSize = 20;

std::string LittleEndian32(uint32_t value) {
  std::string bytes(4, '\0');
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

}  // namespace

StreamSHA1HashVerifier::StreamSHA1HashVerifier(IStrm& next, std::string_view name, uint32_t blockSize)
    : StreamFilter(next), keyDigest_(Sha1Digest(name)), blockSize_(blockSize) {}

void StreamSHA1HashVerifier::WriteBlock(std::string_view first, std::string_view second) {
  std::string hashed;
  hashed.reserve(first.size() + second.size() + keyDigest_.size());
  hashed.append(first).append(second).append(keyDigest_);
  next_.Write(LittleEndian32(static_cast<uint32_t>(first.size() + second.size())));
  next_.Write(first);
  next_.Write(second);
  next_.Write(Sha1Digest(hashed));
}

void StreamSHA1HashVerifier::Write(std::string_view data) {
  if (pending_.size() + data.size() < blockSize_) {
    pending_.append(data);
    return;
  }
  while (pending_.size() + data.size() > kMaxBlock) {
    const size_t take = kMaxBlock - pending_.size();
    WriteBlock(pending_, data.substr(0, take));
    pending_.clear();
    data.remove_prefix(take);
  }
  WriteBlock(pending_, data);
  pending_.clear();
}

void StreamSHA1HashVerifier::Flush() {
  if (!pending_.empty()) {
    WriteBlock(pending_, {});
    pending_.clear();
  }
  next_.Flush();
}

uint64_t StreamSHA1HashVerifier::GetReadableBytes() { return next_.GetReadableBytes() + verified_.size(); }

std::string StreamSHA1HashVerifier::TakeVerified(uint64_t count) {
  if (count >= verified_.size()) {
    std::string all = std::move(verified_);
    verified_.clear();
    return all;
  }
  std::string front = verified_.substr(0, count);
  verified_.erase(0, count);
  return front;
}

std::string StreamSHA1HashVerifier::Read(uint64_t maxBytes, bool partialOk) {
  if (maxBytes == verified_.size()) return TakeVerified(maxBytes);
  while (verified_.size() < maxBytes) {
    std::string header;
    try {
      header = next_.Read(4, false);
    } catch (const EndException&) {
      // The next stream ends where a block would begin.
      if (partialOk) return TakeVerified(verified_.size());
      throw;
    }
    if (header.size() != 4) throw EndException();
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[static_cast<size_t>(i)]);
    std::string data = next_.Read(length, false);
    const std::string digest = next_.Read(kDigestSize, false);
    if (data.size() != length || digest.size() != kDigestSize) throw EndException();
    std::string hashed = data;
    hashed += keyDigest_;
    if (Sha1Digest(hashed) != digest) throw StreamHashFailException();
    verified_ += data;
    if (verified_.size() == maxBytes) return TakeVerified(maxBytes);
  }
  return TakeVerified(maxBytes);
}

}  // namespace bh
