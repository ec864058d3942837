#include "files/stream/IStrm.h"

namespace bh {
namespace {

constexpr uint64_t kReserveLimit = 1000000;

}  // namespace

uint64_t ReadStrmUInt64(IStrm& stream) {
  const std::string bytes = stream.Read(8, false);
  if (bytes.size() != 8) throw IStrm::EndException();
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
  return value;
}

std::string ReadStrmString(IStrm& stream) {
  const uint64_t length = ReadStrmUInt64(stream);
  std::string text;
  if (length < kReserveLimit) text.reserve(length);
  for (uint64_t i = 0; i < length; ++i) {
    const std::string byte = stream.Read(1, false);
    if (byte.size() != 1) throw IStrm::EndException();
    text += byte[0];
  }
  return text;
}

}  // namespace bh
