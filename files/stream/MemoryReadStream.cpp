#include "files/stream/MemoryReadStream.h"

#include <algorithm>

namespace bh {

void* MemoryReadStream::Cast(InterfaceId id) {
  if (id == IStrm::kId) return static_cast<IStrm*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(this);
  return nullptr;
}

std::string MemoryReadStream::Read(uint64_t maxBytes, bool partialOk) {
  const uint64_t readable = GetReadableBytes();
  if (maxBytes > readable && !partialOk) throw EndException();
  const uint64_t count = std::min(maxBytes, readable);
  std::string out(bytes_.substr(size_t(position_), size_t(count)));
  position_ += count;
  return out;
}

}  // namespace bh
