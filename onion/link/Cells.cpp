#include "onion/link/Cells.h"

#include <algorithm>

#include "base/misc/Random.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace {

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v);
}

uint32_t GetU16(std::string_view in, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(in[at])) << 8) | static_cast<uint8_t>(in[at + 1]);
}

uint32_t GetU32(std::string_view in, size_t at) { return (GetU16(in, at) << 16) | GetU16(in, at + 2); }

}  // namespace

bool AppendCell(std::string& out, uint32_t circId, uint8_t command, std::string_view payload, CircIdWidth width) {
  const bool variable = IsVariableLengthCommand(command);
  if (variable ? payload.size() > 0xFFFF : payload.size() > kCellPayloadSize) return false;
  if (width == CircIdWidth::kWide) {
    PutU32(out, circId);
  } else {
    PutU16(out, circId & 0xFFFF);
  }
  out.push_back(static_cast<char>(command));
  if (variable) PutU16(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  if (!variable) out.append(kCellPayloadSize - payload.size(), '\0');
  return true;
}

size_t TakeCell(std::string_view buffer, CircIdWidth width, Cell& out) {
  const size_t idSize = static_cast<size_t>(width);
  if (buffer.size() < idSize + 1) return 0;
  const uint8_t command = static_cast<uint8_t>(buffer[idSize]);
  size_t header = idSize + 1;
  size_t length = kCellPayloadSize;
  if (IsVariableLengthCommand(command)) {
    if (buffer.size() < header + 2) return 0;
    length = GetU16(buffer, header);
    header += 2;
  }
  if (buffer.size() - header < length) return 0;
  out.circId = width == CircIdWidth::kWide ? GetU32(buffer, 0) : GetU16(buffer, 0);
  out.command = command;
  out.payload.assign(buffer.substr(header, length));
  return header + length;
}

std::optional<HandshakeReply> ParseCreated2(std::string_view body) {
  if (body.size() < 2) return std::nullopt;
  const size_t hlen = GetU16(body, 0);
  if (hlen > body.size() - 2 || hlen < kNtorReplySize) return std::nullopt;
  HandshakeReply reply;
  reply.y.assign(body.substr(2, 32));
  reply.auth.assign(body.substr(34, 32));
  return reply;
}

std::string BuildRelayPayload(uint8_t relayCommand, uint16_t streamId, std::string_view data) {
  if (data.size() > kRelayDataMax) return {};
  std::string payload;
  payload.reserve(kCellPayloadSize);
  payload.push_back(static_cast<char>(relayCommand));
  PutU16(payload, 0);  // Recognized
  PutU16(payload, streamId);
  PutU32(payload, 0);  // Digest, filled in by the hop's crypto
  PutU16(payload, static_cast<uint32_t>(data.size()));
  payload.append(data);
  // Up to four zero bytes, then filler that gives an observer of a
  // decrypted cell nothing to recognise.
  payload.append(std::min<size_t>(4, kCellPayloadSize - payload.size()), '\0');
  payload.append(PseudoRandomBytes(kCellPayloadSize - payload.size()));
  return payload;
}

std::optional<RelayCellView> ParseRelayPayload(std::string_view payload) {
  if (payload.size() != kCellPayloadSize) return std::nullopt;
  RelayCellView view;
  view.command = static_cast<uint8_t>(payload[0]);
  view.recognized = static_cast<uint16_t>(GetU16(payload, 1));
  view.streamId = static_cast<uint16_t>(GetU16(payload, 3));
  view.digest = GetU32(payload, kRelayDigestOffset);
  const size_t length = std::min<size_t>(GetU16(payload, 9), kRelayDataMax);
  view.data = payload.substr(kRelayHeaderSize, length);
  return view;
}

std::string LinkSpecifiers(const PropertyMap& relay) {
  const std::string& given = relay.GetById(BH_ID("link_spec")).GetString();
  if (!given.empty()) return given;
  struct Spec {
    uint32_t key;
    uint8_t type;
    uint8_t length;
  };
  static constexpr Spec kSpecs[] = {
      {BH_ID("location4"), 0, 6},
      {BH_ID("idhash"), 2, 20},
      {BH_ID("edpubkey"), 3, 32},
      {BH_ID("location6"), 1, 18},
  };
  std::string out(1, '\0');
  for (const Spec& spec : kSpecs) {
    const std::string& value = relay.GetById(spec.key).GetString();
    if (value.empty()) continue;
    out.push_back(static_cast<char>(spec.type));
    out.push_back(static_cast<char>(spec.length));
    // The length is the protocol's, not the stored value's: a short value
    // is zero-filled rather than shifting every later byte.
    std::string field = value.substr(0, spec.length);
    field.resize(spec.length, '\0');
    out.append(field);
    out[0] = static_cast<char>(out[0] + 1);
  }
  return out;
}

std::string BuildExtend2Body(const PropertyMap& relay, std::string_view onionSkin) {
  std::string body = LinkSpecifiers(relay);
  body.append(onionSkin);
  return body;
}

}  // namespace bh
