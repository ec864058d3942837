#include "net/upc/UpcPacket.h"

#include <cstdio>

#include "base/text/HexEncode.h"

namespace bh {
namespace {

uint16_t UpcRead16(std::string_view b, size_t at) noexcept {
  return static_cast<uint16_t>((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}
uint32_t UpcRead32(std::string_view b, size_t at) noexcept {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
void UpcWrite16(char* out, uint16_t v) noexcept {
  out[0] = char(v >> 8);
  out[1] = char(v);
}
void UpcWrite32(char* out, uint32_t v) noexcept {
  out[0] = char(v >> 24);
  out[1] = char(v >> 16);
  out[2] = char(v >> 8);
  out[3] = char(v);
}

}  // namespace

UpcHeader ReadUpcHeader(std::string_view d) noexcept {
  UpcHeader h;
  h.type = uint8_t(d[0]);
  h.firstExtension = uint8_t(d[1]);
  h.connectionId = UpcRead16(d, 2);
  h.timestamp = UpcRead32(d, 4);
  h.timestampDifference = UpcRead32(d, 8);
  h.window = UpcRead32(d, 12);
  h.sequence = UpcRead16(d, 16);
  h.acknowledgement = UpcRead16(d, 18);
  return h;
}

void WriteUpcHeader(const UpcHeader& h, char* out) noexcept {
  out[0] = char(h.type);
  out[1] = char(h.firstExtension);
  UpcWrite16(out + 2, h.connectionId);
  UpcWrite32(out + 4, h.timestamp);
  UpcWrite32(out + 8, h.timestampDifference);
  UpcWrite32(out + 12, h.window);
  UpcWrite16(out + 16, h.sequence);
  UpcWrite16(out + 18, h.acknowledgement);
}

UpcParseResult ParseUpcPacket(std::string_view d, UpcParsedPacket& out) noexcept {
  if (d.size() < kUpcHeaderSize) return UpcParseResult::TooShort;
  out = UpcParsedPacket{};
  out.header = ReadUpcHeader(d);
  uint8_t type = out.header.firstExtension;
  size_t at = kUpcHeaderSize;
  while (type != 0) {
    if (d.size() < at + 2) return UpcParseResult::ExtensionPastEnd;
    const uint8_t next = uint8_t(d[at]);
    const size_t length = uint8_t(d[at + 1]);
    if (d.size() < at + 2 + length) return UpcParseResult::ExtensionOverlapsEnd;
    if (type == 1 && length != 0) {
      out.sackOffset = at + 2;
      out.sackLength = length;
    }
    at += 2 + length;
    type = next;
  }
  if (at > kUpcMaxHeaderAndExtensions) return UpcParseResult::ExtensionsTooLong;
  out.payloadOffset = at;
  return UpcParseResult::Ok;
}

const char* UpcParseResultText(UpcParseResult result) noexcept {
  switch (result) {
    case UpcParseResult::ExtensionPastEnd:
      return "next linked extension past packet end, ignoring";
    case UpcParseResult::ExtensionOverlapsEnd:
      return "linked extension overlaps packet end, ignoring";
    case UpcParseResult::ExtensionsTooLong:
      return "extensions too long, ignoring";
    default:
      return "";
  }
}

std::string FormatPacketForLog(std::string_view packet) {
  char length[16];
  std::snprintf(length, sizeof length, packet.size() > 9999 ? "%5zu" : "%4zu", packet.size());
  std::string line = length;
  line += "  ";
  line += HexEncode(packet.substr(0, 48), 4, '.');
  return line;
}

std::string MakeUpcPacket(const UpcHeader& header) {
  std::string packet(kUpcHeaderSize, '\0');
  WriteUpcHeader(header, packet.data());
  return packet;
}

}  // namespace bh
