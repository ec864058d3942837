#pragma once
// Authority key certificates (version 3 of the Tor directory protocol): a
// directory authority's long-term identity key vouches for its medium-term
// signing key. AuthorityCertParser checks one certificate completely against
// the authority object (its `idhash`) and, when it is valid, unexpired and
// not older than the kept one, stores `cert_time`, `cert_exp_time` and
// `signing_pubkey` on it. Main thread only; keeps no state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/object/HashName.h"

namespace bh {

struct IProp;

namespace authkey {
inline constexpr uint32_t kCertTime = BH_ID("cert_time");
inline constexpr uint32_t kCertExpTime = BH_ID("cert_exp_time");
inline constexpr uint32_t kSigningPubKey = BH_ID("signing_pubkey");
}  // namespace authkey

inline constexpr size_t kMaxAuthorityCertSize = 10'000;

// Every failure is silent and changes nothing. Answers whether the
// certificate was accepted (for tests and logs; the message answer is 0).
bool AuthorityCertParser(IProp* authority, std::string_view text);

}  // namespace bh
