#include "files/stream/MemoryStream.h"

#include <utility>

namespace bh {

void* MemoryStream::Cast(InterfaceId id) {
  if (id == IStrm::kId) return static_cast<IStrm*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(this);
  return nullptr;
}

std::string MemoryStream::Read(uint64_t maxBytes, bool partialOk) {
  if (maxBytes == buffer_.size() || (maxBytes > buffer_.size() && partialOk)) return ReadAll();
  if (maxBytes > buffer_.size()) throw EndException();
  std::string front = buffer_.substr(0, maxBytes);
  buffer_.erase(0, maxBytes);
  return front;
}

std::string MemoryStream::ReadAll() {
  std::string all = std::move(buffer_);
  buffer_.clear();
  return all;
}

}  // namespace bh
