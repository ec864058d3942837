// Transport packets from the network: the parser never reads past the
// datagram, its offsets stay inside it, and the log rendering of any
// datagram is well formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/upc/UpcPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  bh::UpcParsedPacket parsed;
  const bh::UpcParseResult result = bh::ParseUpcPacket(bytes, parsed);
  if (result == bh::UpcParseResult::Ok) {
    if (parsed.payloadOffset > bytes.size() || parsed.payloadOffset > bh::kUpcMaxHeaderAndExtensions) std::abort();
    if (parsed.sackOffset != 0 && parsed.sackOffset + parsed.sackLength > parsed.payloadOffset) std::abort();
    const std::string_view bitmap = std::string_view(bytes).substr(parsed.sackOffset, parsed.sackLength);
    for (size_t j = 0; j < bitmap.size() * 8 + 8; ++j) (void)bh::UpcSackBit(bitmap, j);
    std::string copy(bh::kUpcHeaderSize, '\0');
    bh::WriteUpcHeader(parsed.header, copy.data());
    if (copy != bytes.substr(0, bh::kUpcHeaderSize)) std::abort();
  } else if (result == bh::UpcParseResult::TooShort && size >= bh::kUpcHeaderSize) {
    std::abort();
  }
  const std::string line = bh::FormatPacketForLog(bytes);
  if (line.size() < 6) std::abort();
  return 0;
}
