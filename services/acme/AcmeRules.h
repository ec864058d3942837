#pragma once
// The ACME client's rules that are pure functions of their inputs: the
// acme.txt settings, the retry back-off, the renewal window, the stored
// state's text, the JOSE signing of requests (RFC 7515, RS256), the JWK
// thumbprint (RFC 7638), the choice of the http-01 challenge and the checks
// of an issued certificate. The client object (AcmeClient.h) strings them
// together; they touch no clock, file or network, so tests call them with
// any time and text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"
#include "crypto/Rsa.h"

namespace bh {

struct AcmeSiteSettings {
  std::string serverUrl;
  std::string contactEmail;
};

// The server-wide text, then the site's: name:value lines, names compared
// without ASCII case, later lines replacing earlier ones.
AcmeSiteSettings ParseAcmeSettings(std::string_view serverText, std::string_view siteText);

// Seconds to wait after a failed run before the next, by the count of
// consecutive failures.
uint32_t AcmeBackoffSeconds(uint32_t failCount) noexcept;

enum class RenewalVerdict {
  kKeep,          // still well within its validity
  kInvalidRange,  // not before is not before not after (or unreadable)
  kExpiring,      // ends within the window, or starts more than a day ahead
};

// Judges a certificate's validity bounds at `now`: the window is a third of
// its lifetime, kept between 5 and 30 days.
RenewalVerdict JudgeCertificateDates(int64_t notBefore, int64_t notAfter, uint64_t now) noexcept;

// The text of a stored-state value: integers in decimal, doubles with up to
// five decimals, strings as they are, anything else empty.
std::string AcmeStateValueText(const Value& value);
// The whole state file: one "name:value" line per entry, names in
// ascending byte order.
std::string FormatAcmeState(const PropertyMap& entries);

// The eight key parts as base64url texts joined by ",", and back: exactly
// eight parts, each decoded, or an empty list.
std::string AcmeKeyText(const RsaKeyParts& key);
RsaKeyParts ParseAcmeKeyText(std::string_view text);

// The flattened JWS of `payload` (a PropertyMap, or an empty string for an
// empty payload): "jwk" in the protected header when `keyId` is empty,
// "kid" otherwise. A key of fewer than eight parts gives an empty
// signature.
std::string SignJws(const std::string& url, const std::string& nonce, const Value& payload, const RsaKeyParts& key,
                    const std::string& keyId);
// SHA-256 of the canonical JWK text {"e":..,"kty":"RSA","n":..}: 32 bytes.
// A key without its two public parts gives an empty result.
std::string JwkThumbprint(const RsaKeyParts& key);
// What the http-01 answer carries: token "." base64url(thumbprint).
std::string KeyAuthorization(const std::string& token, const RsaKeyParts& key);

// Text from a peer as it may go into a log line or an error text: control
// bytes replaced, line breaks to "_", a tab to four blanks, cut to `limit`
// bytes.
std::string PeerTextForError(std::string_view text, size_t limit);

// The http-01 challenge of an authorization object: the first element of
// "challenges" of that type (ASCII case ignored) with a non-empty token.
struct HttpChallengeChoice {
  bool found = false;  // false: "missing or invalid challenge token or URL"
  std::string token;
  std::string url;
  std::string status;
  PropertyMap error;
};
HttpChallengeChoice ChooseHttpChallenge(const Value& authorization);
// "bad challenge status (S)" with the error's type and detail when there is
// one.
std::string BadChallengeStatusText(const HttpChallengeChoice& challenge);

// The checks of a downloaded certificate against the host, the clock and
// the key made for its request; the error text, or empty when it may be
// used.
std::string CheckIssuedCertificate(std::string_view pem, const RsaKeyParts& certKeys, std::string_view host,
                                   uint64_t now);

}  // namespace bh
