#pragma once
// A random linear network code over the integers modulo the 127-bit prime n of
// the block hash, with every coded packet checkable against the published
// block hashes. A source cuts its data into k blocks of m symbols each (4
// symbols per 63 bytes) and emits random combinations; a receiver verifies
// what it gets, may recode what it has verified, and decodes once it holds k
// independent packets.
#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class NetworkCoder {
 public:
  NetworkCoder();
  ~NetworkCoder();
  NetworkCoder(const NetworkCoder&) = delete;
  NetworkCoder& operator=(const NetworkCoder&) = delete;

  // k blocks over data of the given size; symbols = 4 * floor(size / 63).
  void SetParams(uint32_t k, uint32_t dataSize);
  void ClearRows();
  uint32_t VerifiedCount() const;
  uint32_t RowCount() const;
  uint32_t BlockCount() const;

  // Uses the salt, or 16 fresh random bytes when it is empty, and derives the generators.
  void InitHashParams(const std::string& salt);
  // Salt (for i = 0) and the compressed hash of row i; empty when not available.
  std::string GetBlockHash(uint32_t i) const;
  // Loads the 16-byte salt and k compressed block hashes.
  bool LoadHashParams(const std::string& blob);
  // Makes the k source rows from the data; returns their number.
  uint32_t LoadSourceData(const std::string& data);
  // Stores a packet of (k + m) 16-byte elements when it brings new information.
  bool AddPacket(const std::string& packet, int32_t tag);
  // 0 when the pending rows verify; otherwise the tag whose packets were dropped.
  int32_t VerifyPending();
  // A random combination of the verified rows; empty when there is none.
  std::string MakePacket() const;
  // Solves the rows for the source blocks.
  bool Decode();
  // The data, after Decode.
  std::string GetData() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bh
