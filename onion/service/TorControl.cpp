#include "onion/service/TorControl.h"

#include <cctype>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "crypto/ConstantTime.h"
#include "crypto/Digest.h"
#include "crypto/Hmac.h"
#include "crypto/RandomBytes.h"
#include "onion/OnionErrors.h"

namespace bh {

namespace {

constexpr char kServerToController[] = "Tor safe cookie authentication server-to-controller hash";
constexpr char kControllerToServer[] = "Tor safe cookie authentication controller-to-server hash";

std::string_view TcTrim(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.remove_suffix(1);
  return line;
}

bool TcStartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The value of `NAME=` in a reply line, up to the next blank (quotes kept).
std::string TcField(std::string_view line, std::string_view name) {
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, end - at);
    if (word.size() > name.size() && TcStartsNoCase(word, name) && word[name.size()] == '=')
      return std::string(word.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

bool TcHasMethod(std::string_view methods, std::string_view method) {
  for (size_t at = 0; at <= methods.size();) {
    const size_t end = std::min(methods.find(',', at), methods.size());
    if (TcStartsNoCase(methods.substr(at, end - at), method) && end - at == method.size()) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

const char* OnionStateText(uint32_t code) {
  switch (code) {
    case 10:
    case 100: return "Looking up HSDirs";
    case 12:
    case 110: return "Waiting for consensus";
    case 16:
    case 120: return "Waiting for consensus updates";
    case 20: return "Finding descriptor";
    case 30: return "Building circuit";
    case 40: return "Waiting for handshake";
    case 50: return "Connecting stream";
    case 150: return "Setting up introduction points";
    case 200: return "Negotiating";
    default: return "Connecting";
  }
}

std::string AddOnionKeyBlob(std::string_view secretScalar) {
  const std::string hash = Sha512(secretScalar);
  return Base64Encode(std::string(secretScalar) + hash.substr(32, 32));
}

bool ControlEndpointAllowed(const PackedAddress& endpoint, bool allowRemote) {
  if (endpoint.empty()) return false;
  // All of 127.0.0.0/8 stays on this machine, not only 127.0.0.1.
  const bool loopback =
      IsLoopbackAddress(endpoint) || (IsPackedIpv4(endpoint) && static_cast<uint8_t>(endpoint[0]) == 127);
  return allowRemote || loopback;
}

std::string SafeCookieServerHash(std::string_view cookie, std::string_view clientNonce,
                                 std::string_view serverNonce) {
  return HmacSha256(kServerToController, std::string(cookie) + std::string(clientNonce) + std::string(serverNonce));
}

std::string SafeCookieClientHash(std::string_view cookie, std::string_view clientNonce,
                                 std::string_view serverNonce) {
  return HmacSha256(kControllerToServer, std::string(cookie) + std::string(clientNonce) + std::string(serverNonce));
}

ControlExchange::ControlExchange(std::string cookie, std::string secretScalar, ListenStep listen, std::string nonce)
    : cookie_(std::move(cookie)), key_(std::move(secretScalar)), listen_(std::move(listen)), nonce_(std::move(nonce)) {
  if (nonce_.size() != kNonceSize) nonce_ = RandomBytes(kNonceSize);
}

std::string ControlExchange::Begin() {
  state_ = kAskingMethods;
  return "PROTOCOLINFO 1\r\n";
}

std::string ControlExchange::Feed(std::string_view data) {
  std::string out;
  input_.append(data);
  size_t newline;
  while (state_ != kFailed && (newline = input_.find('\n')) != std::string::npos) {
    const std::string line(TcTrim(std::string_view(input_).substr(0, newline)));
    input_.erase(0, newline + 1);
    out += OnLine(line);
  }
  if (state_ != kFailed && input_.size() > kMaxLine) out += Fail(onionerr::kResponseOverflow);
  return out;
}

std::string ControlExchange::Fail(NetErrorCode code) {
  state_ = kFailed;
  error_ = code;
  input_.clear();
  return {};
}

std::string ControlExchange::Authenticate(std::string_view how) {
  state_ = kAuthenticating;
  return "AUTHENTICATE" + std::string(how.empty() ? "" : " ") + std::string(how) + "\r\n";
}

std::string ControlExchange::AddOnion() {
  NetErrorCode code = 0;
  const uint16_t port = listen_ ? listen_(code) : 0;
  if (port == 0) return Fail(code != 0 ? code : NetErrorCode(10054));
  state_ = kPublishing;
  return "ADD_ONION ED25519-V3:" + AddOnionKeyBlob(key_) + " Port=80,127.0.0.1:" + std::to_string(port) + "\r\n";
}

std::string ControlExchange::OnLine(std::string_view line) {
  if (line.empty()) return {};
  // Any error reply (4xx, 5xx) before publication ends the exchange.
  const bool failure = line[0] == '4' || line[0] == '5';
  switch (state_) {
    case kAskingMethods:
      if (failure) return Fail(onionerr::kBadResponse);
      if (TcStartsNoCase(line, "250-AUTH ")) methods_ = TcField(line, "METHODS");
      if (!TcStartsNoCase(line, "250 OK")) return {};
      if (TcHasMethod(methods_, "SAFECOOKIE")) {
        state_ = kChallenging;
        return "AUTHCHALLENGE SAFECOOKIE " + HexEncode(nonce_) + "\r\n";
      }
      if (TcHasMethod(methods_, "COOKIE")) return Authenticate(HexEncode(cookie_));
      if (TcHasMethod(methods_, "NULL")) return Authenticate("");
      return Fail(onionerr::kBadResponse);
    case kChallenging: {
      if (failure) return Fail(onionerr::kBadResponse);
      if (!TcStartsNoCase(line, "250 AUTHCHALLENGE ")) return {};
      const std::string serverHash = HexDecode(TcField(line, "SERVERHASH"));
      const std::string serverNonce = HexDecode(TcField(line, "SERVERNONCE"));
      // A server that cannot prove it knows the cookie gets neither our
      // proof nor the site's key.
      if (serverNonce.size() != kNonceSize || !ConstantTimeEqual(serverHash, SafeCookieServerHash(cookie_, nonce_, serverNonce)))
        return Fail(onionerr::kBadResponse);
      return Authenticate(HexEncode(SafeCookieClientHash(cookie_, nonce_, serverNonce)));
    }
    case kAuthenticating:
      if (failure) return Fail(onionerr::kBadResponse);
      if (line.size() >= 6 && line.substr(0, 4) == "250 " && TcStartsNoCase(line.substr(4), "OK")) return AddOnion();
      return {};
    case kPublishing:
      if (failure) return Fail(onionerr::kBadResponse);
      if (TcStartsNoCase(line, "250-ServiceID=")) {
        serviceId_ = std::string(line.substr(14));
        state_ = kPublished;
      }
      return {};
    default: return {};
  }
}

}  // namespace bh
