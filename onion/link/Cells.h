#pragma once
// The byte layouts of the onion client's link protocol (link versions 3 and
// 4): cells on a link, the CREATE2/CREATED2 bodies, relay cells and the
// EXTEND2/EXTENDED2 bodies. Pure functions over bytes; any thread.
//
// All multi-byte integers on the wire are big-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

class PropertyMap;

namespace cell {
inline constexpr uint8_t kPadding = 0;
inline constexpr uint8_t kRelay = 3;
inline constexpr uint8_t kDestroy = 4;
inline constexpr uint8_t kVersions = 7;
inline constexpr uint8_t kNetinfo = 8;
inline constexpr uint8_t kRelayEarly = 9;
inline constexpr uint8_t kCreate2 = 10;
inline constexpr uint8_t kCreated2 = 11;
inline constexpr uint8_t kVPadding = 128;
inline constexpr uint8_t kCerts = 129;
inline constexpr uint8_t kAuthChallenge = 130;
inline constexpr uint8_t kAuthenticate = 131;
inline constexpr uint8_t kAuthorize = 132;
}  // namespace cell

namespace relay {
inline constexpr uint8_t kBegin = 1;
inline constexpr uint8_t kData = 2;
inline constexpr uint8_t kEnd = 3;
inline constexpr uint8_t kConnected = 4;
inline constexpr uint8_t kSendme = 5;
inline constexpr uint8_t kTruncated = 9;
inline constexpr uint8_t kDrop = 10;
inline constexpr uint8_t kBeginDir = 13;
inline constexpr uint8_t kExtend2 = 14;
inline constexpr uint8_t kExtended2 = 15;
inline constexpr uint8_t kEstablishRendezvous = 33;
inline constexpr uint8_t kIntroduce1 = 34;
inline constexpr uint8_t kRendezvous2 = 37;
inline constexpr uint8_t kRendezvousEstablished = 39;
inline constexpr uint8_t kIntroduceAck = 40;
}  // namespace relay

// Payload of every fixed-size cell.
inline constexpr size_t kCellPayloadSize = 509;
// Relay cell: command, recognized, stream id, digest, length, then data.
inline constexpr size_t kRelayHeaderSize = 11;
inline constexpr size_t kRelayDataMax = kCellPayloadSize - kRelayHeaderSize;  // 498
inline constexpr size_t kRelayDigestOffset = 5;
// CREATE2 onion skin of the ntor handshake: HTYPE, HLEN, ID | B | X.
inline constexpr uint16_t kHandshakeTypeNtor = 2;
inline constexpr size_t kNtorOnionSkinSize = 88;
// CREATED2/EXTENDED2 answer of ntor: Y | AUTH.
inline constexpr size_t kNtorReplySize = 64;

// Width of the CircID field: 2 bytes until the link agrees on version 4.
enum class CircIdWidth : uint8_t { kNarrow = 2, kWide = 4 };

// VERSIONS (7) and every command from 128 up carry a 2-byte length.
constexpr bool IsVariableLengthCommand(uint8_t command) noexcept {
  return command == cell::kVersions || command >= 128;
}

// Appends one framed cell to `out`. A fixed-size cell is padded with zeros
// to 509 payload bytes; a longer payload is refused (false, `out`
// unchanged), as is a variable payload beyond 65535 bytes. On a narrow link
// the low 16 bits of the id are written.
[[nodiscard]] bool AppendCell(std::string& out, uint32_t circId, uint8_t command, std::string_view payload,
                              CircIdWidth width);

struct Cell {
  uint32_t circId = 0;
  uint8_t command = 0;
  std::string payload;
};

// Cuts one cell off the front of `buffer`. Answers the number of bytes the
// cell took, or 0 when the buffer does not yet hold a whole cell (nothing
// is taken). Every cell shape is bounded, so there is no error result.
size_t TakeCell(std::string_view buffer, CircIdWidth width, Cell& out);

// Y and AUTH of a CREATED2 or EXTENDED2 body.
struct HandshakeReply {
  std::string y;
  std::string auth;
};

// Accepted only when the body has the 2-byte HLEN, HLEN bytes follow and
// HLEN is at least 64; bytes beyond the first 64 of HDATA are ignored.
std::optional<HandshakeReply> ParseCreated2(std::string_view body);

// The 509-byte relay payload with Recognized and Digest zero: header, data,
// up to 4 zero bytes, then pseudo-random filler. Empty when the data is
// longer than 498 bytes.
std::string BuildRelayPayload(uint8_t relayCommand, uint16_t streamId, std::string_view data);

// The fields of a 509-byte relay payload. `data` views the payload: at most
// 498 bytes, whatever the Length field claims.
struct RelayCellView {
  uint8_t command = 0;
  uint16_t recognized = 0;
  uint16_t streamId = 0;
  uint32_t digest = 0;
  std::string_view data;
};
// Empty unless the payload is exactly 509 bytes.
std::optional<RelayCellView> ParseRelayPayload(std::string_view payload);

// The link specifiers of a relay record: its "link_spec" bytes (NSPEC and the
// specifiers) when present and not empty, else one specifier for each of
// "location4" (type 0), "idhash" (2), "edpubkey" (3) and "location6" (1) that
// is present and not empty, in that order.
std::string LinkSpecifiers(const PropertyMap& relay);

// The EXTEND2 body: the link specifiers of `relay`, then the onion skin.
std::string BuildExtend2Body(const PropertyMap& relay, std::string_view onionSkin);

}  // namespace bh
