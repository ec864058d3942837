#include "files/system/WriteInSteps.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

// A writer that plays back a list of answers (a count, or -errno) and
// records the sizes it was offered.
struct ScriptedWriter {
  std::vector<ssize_t> answers;
  std::vector<size_t> offered;
  std::string written;
  size_t next = 0;

  StepWriter Writer() {
    return [this](const char* data, size_t size) -> ssize_t {
      offered.push_back(size);
      if (next >= answers.size()) {
        ADD_FAILURE() << "written again after the script ended";
        errno = EIO;
        return -1;
      }
      const ssize_t answer = answers[next++];
      if (answer < 0) {
        errno = int(-answer);
        return -1;
      }
      written.append(data, size_t(answer));
      return answer;
    };
  }
};

TEST(WriteInSteps, WritesEverythingInStepsAndStopsOnFailures) {
  struct Case {
    const char* name;
    std::vector<ssize_t> answers;
    uint32_t error;
    std::string written;
  };
  const std::string data = "abcdefghij";
  const Case cases[] = {
      {"whole steps", {4, 4, 2}, 0, "abcdefghij"},
      {"short writes go on", {3, 1, 4, 2}, 0, "abcdefghij"},
      {"interrupted calls are repeated", {-EINTR, 4, -EINTR, 4, 2}, 0, "abcdefghij"},
      {"a write that takes nothing is the full device", {4, 0}, 112, "abcd"},
      {"no space", {-ENOSPC}, 112, ""},
      {"an I/O error", {4, -EIO}, 1117, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWriter writer;
    writer.answers = c.answers;
    std::vector<size_t> taken;
    EXPECT_EQ(WriteInSteps(data, 4, writer.Writer(), [&](size_t n) { taken.push_back(n); }), c.error);
    EXPECT_EQ(writer.written, c.written);
    EXPECT_EQ(writer.next, c.answers.size());
    for (const size_t size : writer.offered) EXPECT_LE(size, 4u);
    size_t total = 0;
    for (const size_t n : taken) total += n;
    EXPECT_EQ(total, c.written.size());
  }
}

}  // namespace
}  // namespace bh
