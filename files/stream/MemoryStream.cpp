#include "files/stream/MemoryStream.h"

#include <utility>

namespace bh {

void* MemoryStream::Cast(InterfaceId id) {
  if (id == IStrm::kId) return static_cast<IStrm*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(this);
  return nullptr;
}

namespace {

constexpr size_t kCompactAfter = 65536;

}  // namespace

void MemoryStream::Advance(size_t count) {
  readPos_ += count;
  if (readPos_ == buffer_.size()) {
    buffer_.clear();
    readPos_ = 0;
  } else if (readPos_ >= kCompactAfter && readPos_ >= buffer_.size() / 2) {
    buffer_.erase(0, readPos_);
    readPos_ = 0;
  }
}

const std::string& MemoryStream::Buffer() {
  if (readPos_ != 0) {
    buffer_.erase(0, readPos_);
    readPos_ = 0;
  }
  return buffer_;
}

std::string MemoryStream::Read(uint64_t maxBytes, bool partialOk) {
  const size_t readable = buffer_.size() - readPos_;
  if (maxBytes == readable || (maxBytes > readable && partialOk)) return ReadAll();
  if (maxBytes > readable) throw EndException();
  std::string front = buffer_.substr(readPos_, static_cast<size_t>(maxBytes));
  Advance(static_cast<size_t>(maxBytes));
  return front;
}

std::string MemoryStream::ReadAll() {
  Buffer();
  std::string all = std::move(buffer_);
  buffer_.clear();
  return all;
}

}  // namespace bh
