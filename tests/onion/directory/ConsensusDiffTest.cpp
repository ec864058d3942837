// Consensus diffs: edit commands and the reply reader's checks.
#include "onion/directory/ConsensusDiff.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/Digest.h"
#include "onion/OnionErrors.h"

namespace bh {
namespace {

// Lines "1" .. "10", each ending with LF.
std::string Base() {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(ConsensusDiffTest, EditCommands) {
  struct Case {
    const char* commands;
    const char* expected;  // null: the diff fails
  };
  const Case cases[] = {
      {"3,5d\n", "1\n2\n6\n7\n8\n9\n10\n"},
      {"12d\n", nullptr},
      {"5a\nx\ny\n.\n", "1\n2\n3\n4\n5\nx\ny\n6\n7\n8\n9\n10\n"},
      {"5,6a\nx\n.\n", nullptr},
      {"4,$c\nx\n.\n", "1\n2\n3\nx\n"},
      {"9d\n4,$d\n", nullptr},
      {"9d\n4,5d\n", "1\n2\n3\n6\n7\n8\n10\n"},
      {"8c\nx\n.\n2d\n", "1\n3\n4\n5\n6\n7\nx\n9\n10\n"},
      {"2d\n5d\n", nullptr},  // ascending: the second is past the current end
      {"3c\n.\n", nullptr},
      {"3c\nx\n", nullptr},
      {"0d\n", nullptr},
      {"5,3d\n", nullptr},
      {"3x\n", nullptr},
      {"3d\n\n2d\n", nullptr},
      {"3d\r\n2d\r\n", "1\n4\n5\n6\n7\n8\n9\n10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    EXPECT_EQ(ApplyDiffCommands(Base(), c.commands), c.expected ? c.expected : "");
  }
  // A base without a final line end gives a result without one.
  EXPECT_EQ(ApplyDiffCommands("a\nb\nc", "2d\n"), "a\nc");
}

TEST(ConsensusDiffTest, Replies) {
  const std::string base = Base();
  const std::string baseDigest(32, '\x5a');
  const std::string target = "1\n2\n6\n7\n8\n9\n10\n";
  const std::string head = "network-status-diff-version 1\nhash " + HexEncode(baseDigest) + " ";
  const std::string diff = head + HexEncode(Sha3_256(target)) + "\n3,5d\n";
  struct Case {
    const char* name;
    std::string body;
    NetErrorCode status;
    std::string requested;
    std::string held;
    NetErrorCode error;
    std::string text;
  };
  const Case cases[] = {
      {"applied", diff, 0, baseDigest, baseDigest, 0, target},
      {"lower-case base", "network-status-diff-version 1\nhash " + HexEncodeLower(baseDigest) + " " +
                              HexEncode(Sha3_256(target)) + "\n3,5d\n",
       0, baseDigest, baseDigest, 0, target},
      {"transfer failed", diff, 0x1234, baseDigest, baseDigest, 0x1234, ""},
      {"empty body", "", 0, baseDigest, baseDigest, onionerr::kInvalidMessage, ""},
      {"full document", "network-status-diff-version 1", 0, baseDigest, baseDigest, 0,
       "network-status-diff-version 1"},
      {"nothing requested", diff, 0, "", baseDigest, onionerr::kBadDiff, ""},
      {"other base named", diff, 0, std::string(32, 'x'), std::string(32, 'x'), onionerr::kBadDiff, ""},
      {"held consensus changed", diff, 0, baseDigest, std::string(32, 'y'), onionerr::kDiffNotNeeded, ""},
      {"short target", head + "ABCD\n3,5d\n", 0, baseDigest, baseDigest, onionerr::kBadDiff, ""},
      {"wrong result", head + HexEncode(Sha3_256(target)) + "3,4d\n", 0, baseDigest, baseDigest, onionerr::kBadDiff, ""},
      {"no dot line", head + HexEncode(Sha3_256(target)) + "3a\nx\n", 0, baseDigest, baseDigest, onionerr::kBadDiff,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConsensusReply reply = ReadConsensusReply(c.body, c.status, c.requested, c.held, base);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.text, c.text);
  }
}

}  // namespace
}  // namespace bh
