#pragma once
// The growable byte buffer of the PNG codec. Its block comes from the C
// allocator, so a caller can take the data over with Release() and free it
// with std::free.
#include <cstddef>
#include <cstdint>

namespace bh {

class CodecBuffer {
 public:
  CodecBuffer() = default;
  ~CodecBuffer();
  CodecBuffer(CodecBuffer&& other) noexcept;
  CodecBuffer& operator=(CodecBuffer&& other) noexcept;
  CodecBuffer(const CodecBuffer&) = delete;
  CodecBuffer& operator=(const CodecBuffer&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  bool Empty() const { return size_ == 0; }

  // Sets the size. Growing past the capacity reallocates to the new size plus
  // half the old capacity; when that fails the buffer is left as it was and
  // false is returned. New bytes are not initialised.
  bool Resize(size_t size);
  // Makes room for `capacity` bytes without changing the size.
  bool Reserve(size_t capacity);
  bool Append(const uint8_t* bytes, size_t count);
  bool PushBack(uint8_t byte) {
    if (size_ == capacity_ && !Grow(size_ + 1)) return false;
    data_[size_++] = byte;
    return true;
  }
  void Clear() { size_ = 0; }

  // Hands the block over to the caller (free it with std::free); the buffer
  // becomes empty. May return nullptr when nothing was ever allocated.
  uint8_t* Release();
  // Takes over a block from the C allocator as existing content whose
  // capacity equals its size. Frees whatever the buffer held before.
  void Adopt(uint8_t* block, size_t size);

 private:
  bool Grow(size_t needed);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace bh
