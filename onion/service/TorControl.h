#pragma once
// The exchange with an external tor over its control port, and the state
// texts the onion objects report to a site. The exchange is a line machine
// with no sockets of its own: the caller feeds it what tor sends and writes
// out what it answers. It asks tor which authentication it offers, uses
// SAFECOOKIE when offered (and then checks tor's own proof of the cookie
// before answering), plain cookie authentication otherwise, and sends the
// site's private key in ADD_ONION only once tor has accepted the
// authentication. Pure code; main thread in practice.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/NetError.h"
#include "net/address/PackedAddress.h"

namespace bh {

// The text a site shows for an onion progress code.
const char* OnionStateText(uint32_t code);

// k | SHA-512(k)[32..63] in padded base64: the ED25519-V3 key of ADD_ONION
// for the 32-byte secret scalar k.
std::string AddOnionKeyBlob(std::string_view secretScalar);

// Whether the control port at `endpoint` may be used: loopback addresses
// always, any other only when `allowRemote` (the user's explicit choice).
// The cookie and the site's key never travel to another host by default.
bool ControlEndpointAllowed(const PackedAddress& endpoint, bool allowRemote);

// The two HMAC-SHA256 proofs of SAFECOOKIE over cookie | client nonce |
// server nonce.
std::string SafeCookieServerHash(std::string_view cookie, std::string_view clientNonce,
                                 std::string_view serverNonce);
std::string SafeCookieClientHash(std::string_view cookie, std::string_view clientNonce,
                                 std::string_view serverNonce);

class ControlExchange {
 public:
  enum State : uint32_t {
    kFailed = 0,
    kAskingMethods = 50,
    kChallenging = 60,
    kAuthenticating = 100,
    kPublishing = 200,
    kPublished = 1000,
  };
  static constexpr size_t kNonceSize = 32;
  static constexpr size_t kMaxLine = 16384;

  // `listen` opens the local listener and answers its port, or 0 with the
  // error in `code`.
  using ListenStep = std::function<uint16_t(NetErrorCode& code)>;

  // `nonce` replaces the drawn client nonce (tests).
  ControlExchange(std::string cookie, std::string secretScalar, ListenStep listen, std::string nonce = {});

  // The first line to send.
  std::string Begin();
  // Takes what tor sent; answers what to send back (possibly empty).
  std::string Feed(std::string_view data);

  State GetState() const { return state_; }
  NetErrorCode Error() const { return error_; }
  // The ServiceID tor reported (without ".onion").
  const std::string& ServiceId() const { return serviceId_; }

 private:
  std::string OnLine(std::string_view line);
  std::string Fail(NetErrorCode code);
  std::string Authenticate(std::string_view how);
  std::string AddOnion();

  std::string cookie_;
  std::string key_;
  ListenStep listen_;
  std::string nonce_;
  std::string input_;
  std::string methods_;
  std::string serviceId_;
  State state_ = kAskingMethods;
  NetErrorCode error_ = 0;
};

}  // namespace bh
