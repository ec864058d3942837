#include "onion/directory/ConsensusDiff.h"

#include <vector>

#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "crypto/Digest.h"
#include "onion/OnionErrors.h"
#include "onion/OnionUsage.h"

namespace bh {

namespace {

constexpr std::string_view kDiffFirstLine = "network-status-diff-version 1\n";

bool ApplyCommands(std::vector<std::string>& lines, const std::vector<std::string>& commands) {
  std::vector<std::string> setAside;
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    if (command.empty()) {
      if (i + 1 == commands.size()) break;
      return false;
    }
    const char letter = command.back();
    const std::string_view range(command.data(), command.size() - 1);
    const size_t comma = range.find(',');
    const uint32_t n = ParseUInt(range.substr(0, comma));
    if (n == 0) return false;
    const size_t count = lines.size();
    size_t m = n;
    if (comma != std::string_view::npos) {
      const std::string_view second = range.substr(comma + 1);
      if (second == "$") {
        // "$" is the end of the original document only before anything has
        // been set aside.
        if (!setAside.empty()) return false;
        m = count;
      } else {
        m = ParseUInt(second);
        if (m == 0) return false;
      }
    }
    if (n > count || m > count || n > m) return false;
    while (lines.size() > m) {
      setAside.push_back(std::move(lines.back()));
      lines.pop_back();
    }
    if (letter == 'd') {
      lines.resize(n - 1);
      continue;
    }
    if (letter != 'a' && letter != 'c') return false;
    if (letter == 'a' && comma != std::string_view::npos) return false;
    size_t end = i + 1;
    while (end < commands.size() && commands[end] != ".") ++end;
    if (end == commands.size() || end == i + 1) return false;
    if (letter == 'c') lines.resize(n - 1);
    for (size_t k = i + 1; k < end; ++k) lines.push_back(commands[k]);
    i = end;
  }
  while (!setAside.empty()) {
    lines.push_back(std::move(setAside.back()));
    setAside.pop_back();
  }
  return true;
}

}  // namespace

std::string ApplyDiffCommands(std::string_view base, std::string_view commands) {
  OnionUsageScope usage(4);
  std::vector<std::string> lines = SplitLines(base, EmptyLines::Keep);
  const bool endedWithBreak = !lines.empty() && lines.back().empty();
  if (endedWithBreak) lines.pop_back();
  if (!ApplyCommands(lines, SplitLines(commands, EmptyLines::Keep))) return {};
  if (endedWithBreak) lines.emplace_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  return out;
}

ConsensusReply ReadConsensusReply(std::string_view body, NetErrorCode status, std::string_view baseDigest,
                                  std::string_view heldHash, std::string_view heldConsensus) {
  if (status != 0) return {status, {}};
  if (body.empty()) return {onionerr::kInvalidMessage, {}};
  if (!body.starts_with(kDiffFirstLine)) return {0, std::string(body)};
  std::string_view rest = body.substr(kDiffFirstLine.size());
  if (baseDigest.empty()) return {onionerr::kBadDiff, {}};
  const std::string hashStart = "hash " + HexEncode(baseDigest) + " ";
  if (rest.size() < hashStart.size() || !EqualsNoCase(rest.substr(0, hashStart.size()), hashStart)) {
    return {onionerr::kBadDiff, {}};
  }
  rest.remove_prefix(hashStart.size());
  TextSpan cursor(rest);
  const std::string target = HexDecode(TakeLine(cursor).View());
  if (target.size() != 32) return {onionerr::kBadDiff, {}};
  // The held consensus may have changed since the request named it.
  if (heldHash != baseDigest) return {onionerr::kDiffNotNeeded, {}};
  std::string result = ApplyDiffCommands(heldConsensus, cursor.View());
  if (result.empty() || Sha3_256(result) != target) return {onionerr::kBadDiff, {}};
  return {0, std::move(result)};
}

}  // namespace bh
