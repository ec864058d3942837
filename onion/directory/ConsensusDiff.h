#pragma once
// Consensus replies that may be diffs ("network-status-diff-version 1"):
// a diff names the digest of the signed part of the consensus it applies
// to and the SHA3-256 digest of the whole result, then ed-style edit
// commands in descending line order. The reply reader rebuilds the full
// document from the held consensus and checks it. Any thread; pure.
#include <string>
#include <string_view>

#include "net/NetError.h"

namespace bh {

struct ConsensusReply {
  NetErrorCode error = 0;  // 0: `text` is a full consensus text
  std::string text;
};

// Applies the edit commands to `base`; empty when a command is malformed
// or out of range.
std::string ApplyDiffCommands(std::string_view base, std::string_view commands);

// The full consensus of one reply. `baseDigest` is what the request named
// (empty when none); `heldHash` and `heldConsensus` are the directory's
// `consensus_hash` and `consensus` now.
ConsensusReply ReadConsensusReply(std::string_view body, NetErrorCode status, std::string_view baseDigest,
                                  std::string_view heldHash, std::string_view heldConsensus);

}  // namespace bh
