// Consensus texts: the header and router entries, then the signature lines
// checked against one authority whose key is the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onion/directory/ConsensusDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bh::ConsensusFirstPass pass = bh::ReadConsensusBody(input);
  if (pass.footer > input.size()) __builtin_trap();
  bh::SigningAuthority authority;
  authority.signingKeyDer = std::string(input.substr(0, 200));
  const bh::ConsensusSignatures signatures =
      bh::CheckConsensusSignatures(input, pass.footer, [&](std::string_view id) -> const bh::SigningAuthority* {
        authority.idhash = std::string(id);
        return &authority;
      });
  if (signatures.signedLength > input.size() || signatures.good > 0) __builtin_trap();
  return 0;
}
