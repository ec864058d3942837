#pragma once
// The growable byte buffer of the PNG codec. Its block comes from the C
// allocator, so a caller can take the data over with Release() and free it
// with std::free.
#include <cstddef>
#include <cstdint>
#include <vector>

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

// What a C-style codec call does with the caller's block.
enum class CallerBlock {
  Extend,   // `*out` (may be null) holds `*outSize` bytes; the output follows them
  Replace,  // the output goes to a new block; `*out` is not read
};

// The C-style form of a codec call: `fill` writes into a buffer that starts
// as the caller's block or empty, and the buffer's block goes back through
// the two pointers whatever `fill` answered.
template <class Fill>
unsigned FillCallerBlock(uint8_t** out, size_t* outSize, CallerBlock block, Fill&& fill) {
  CodecBuffer buffer;
  if (block == CallerBlock::Extend) buffer.Adopt(*out, *outSize);
  const unsigned error = fill(buffer);
  *outSize = buffer.Size();
  *out = buffer.Release();
  return error;
}

// Appends the bytes of `buffer` to `out`: 0, or 83 when memory runs out.
unsigned AppendToVector(std::vector<uint8_t>& out, const CodecBuffer& buffer);

}  // namespace bh
