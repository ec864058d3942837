#include "image/codec/CodecBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace bh {

CodecBuffer::~CodecBuffer() { std::free(data_); }

CodecBuffer::CodecBuffer(CodecBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CodecBuffer& CodecBuffer::operator=(CodecBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool CodecBuffer::Grow(size_t needed) {
  const size_t extra = capacity_ / 2;
  if (needed > std::numeric_limits<size_t>::max() - extra) return false;
  const size_t newCapacity = needed + extra;
  void* block = std::realloc(data_, newCapacity);
  if (!block) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = newCapacity;
  return true;
}

bool CodecBuffer::Resize(size_t size) {
  if (size > capacity_ && !Grow(size)) return false;
  size_ = size;
  return true;
}

bool CodecBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  void* block = std::realloc(data_, capacity);
  if (!block) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  return true;
}

bool CodecBuffer::Append(const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  if (count > std::numeric_limits<size_t>::max() - size_) return false;
  const size_t old = size_;
  if (!Resize(size_ + count)) return false;
  std::memcpy(data_ + old, bytes, count);
  return true;
}

uint8_t* CodecBuffer::Release() {
  size_ = capacity_ = 0;
  return std::exchange(data_, nullptr);
}

void CodecBuffer::Adopt(uint8_t* block, size_t size) {
  std::free(data_);
  data_ = block;
  size_ = capacity_ = block ? size : 0;
}

unsigned AppendToVector(std::vector<uint8_t>& out, const CodecBuffer& buffer) {
  try {
    out.insert(out.end(), buffer.Data(), buffer.Data() + buffer.Size());
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return 0;
}

}  // namespace bh
