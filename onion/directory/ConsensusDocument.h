#pragma once
// Reading a microdescriptor-flavour network status consensus: the header
// values and router entries (first pass), then the authority signature
// lines at its foot (second pass). Both passes only read; adopting the
// result into the directory is OnionDirectory's. Any thread; no state.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"

namespace bh {

namespace consensuskey {
inline constexpr uint32_t kValidAfter = BH_ID("valid-after");
inline constexpr uint32_t kFreshUntil = BH_ID("fresh-until");
inline constexpr uint32_t kValidUntil = BH_ID("valid-until");
inline constexpr uint32_t kSrvPrevious = BH_ID("srv_previous");
inline constexpr uint32_t kSrvCurrent = BH_ID("srv_current");
inline constexpr uint32_t kHsDirSpreadFetch = BH_ID("hsdir_spread_fetch");
inline constexpr uint32_t kHsDirNReplicas = BH_ID("hsdir_n_replicas");
inline constexpr uint32_t kHsDirSpreadStore = BH_ID("hsdir_spread_store");
inline constexpr uint32_t kHsDirInterval = BH_ID("hsdir_interval");
// Every header key, in the order the directory replaces them.
inline constexpr uint32_t kHeaderKeys[] = {kValidAfter,      kFreshUntil,     kValidUntil,
                                           kSrvPrevious,     kSrvCurrent,     kHsDirNReplicas,
                                           kHsDirSpreadFetch, kHsDirSpreadStore, kHsDirInterval};
}  // namespace consensuskey

inline constexpr size_t kMaxConsensusSize = 50'000'000;

// "YYYY-MM-DD HH:MM:SS" read as UTC, without range checks; 0 when the text
// does not have that shape.
uint64_t ParseUtcDateTime(std::string_view text) noexcept;

// An endpoint text: "[v6]" or "[v6]:port", or "v4:port"; the default port
// where none is given. Empty for a host name or a bad port.
std::string ParseEndpoint(std::string_view text, uint16_t defaultPort);

struct ConsensusFirstPass {
  PropertyMap header;
  std::vector<PropertyMap> records;
  // Offset just after the "directory-footer" line, or the text's size.
  size_t footer = 0;
};

// The header values and the router entries that have a microdescriptor
// digest, in document order. Never fails; bad lines are dropped.
ConsensusFirstPass ReadConsensusBody(std::string_view text);

// One authority as the signature check sees it.
struct SigningAuthority {
  std::string idhash;          // 20-byte identity digest
  std::string signingKeyDer;   // PKCS #1 RSAPublicKey; empty without a certificate
};

struct ConsensusSignatures {
  // Distinct authorities whose sha256 signature verified.
  size_t good = 0;
  // Length of the signed part: up to and including the blank after the
  // first "directory-signature"; 0 when there is no signature line.
  size_t signedLength = 0;
};

// Checks the signature lines that follow `footer`. `findAuthority` answers
// the authority of an identity digest, or null.
using AuthorityLookup = std::function<const SigningAuthority*(std::string_view idhash)>;
ConsensusSignatures CheckConsensusSignatures(std::string_view text, size_t footer,
                                             const AuthorityLookup& findAuthority);

}  // namespace bh
