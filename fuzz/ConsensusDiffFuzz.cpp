// Consensus diffs: edit commands on a base (the input split at its first
// NUL byte), and whole replies against that base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "onion/directory/ConsensusDiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view base = cut == std::string_view::npos ? input : input.substr(0, cut);
  const std::string_view commands = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  (void)bh::ApplyDiffCommands(base, commands);
  const std::string digest(32, '\x5a');
  (void)bh::ReadConsensusReply(commands, 0, digest, digest, base);
  return 0;
}
