#pragma once
// The datagrams of the reliable UDP transport: a fixed 20-byte big-endian
// header, an optional chain of header extensions (only type 1, the selective
// acknowledgement bitmap, is interpreted) and an optional payload. The parser
// keeps offsets into the bytes it was given and checks every length against
// the datagram before it uses it. No state; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

inline constexpr size_t kUpcHeaderSize = 20;
// Header and extensions together may not exceed this.
inline constexpr size_t kUpcMaxHeaderAndExtensions = 768;

enum UpcPacketType : uint8_t {
  kUpcData = 0x01,
  kUpcFin = 0x11,
  kUpcState = 0x21,
  kUpcReset = 0x31,
  kUpcSyn = 0x41,
};

struct UpcHeader {
  uint8_t type = 0;  // the whole byte 0: type in the high nibble, version 1
  uint8_t firstExtension = 0;
  uint16_t connectionId = 0;
  uint32_t timestamp = 0;
  uint32_t timestampDifference = 0;
  uint32_t window = 0;
  uint16_t sequence = 0;
  uint16_t acknowledgement = 0;
};

// Reads the header of a datagram of at least 20 bytes.
UpcHeader ReadUpcHeader(std::string_view datagram) noexcept;
// Writes the 20 header bytes at the front of `out` (which must hold them).
void WriteUpcHeader(const UpcHeader& header, char* out) noexcept;

enum class UpcParseResult { Ok, TooShort, ExtensionPastEnd, ExtensionOverlapsEnd, ExtensionsTooLong };

// A datagram read as a packet: offsets into the caller's bytes.
struct UpcParsedPacket {
  UpcHeader header;
  // The last selective acknowledgement with data (offset 0 = none).
  size_t sackOffset = 0;
  size_t sackLength = 0;
  size_t payloadOffset = kUpcHeaderSize;
};

// Walks the extension chain. Every fault drops the whole packet.
[[nodiscard]] UpcParseResult ParseUpcPacket(std::string_view datagram, UpcParsedPacket& out) noexcept;
// The log text of a fault, empty for Ok and TooShort.
const char* UpcParseResultText(UpcParseResult result) noexcept;

// The length right-aligned in 4 columns (5 above 9999), two blanks, and the
// upper-case hex of the first 48 bytes with a '.' after every 4 bytes.
std::string FormatPacketForLog(std::string_view packet);

// A 20-byte packet without extensions or payload.
std::string MakeUpcPacket(const UpcHeader& header);

// The bitmap of the selective acknowledgement: bit j stands for
// acknowledgement + 2 + j.
inline bool UpcSackBit(std::string_view bitmap, size_t j) noexcept {
  return j / 8 < bitmap.size() && ((static_cast<uint8_t>(bitmap[j / 8]) >> (j % 8)) & 1) != 0;
}

}  // namespace bh
