#include "winsys/clipboard/ClipboardText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/app/Application.h"
#include "core/app/MainLoopQueue.h"
#include "platform/MessageQueue.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/WindowSystem.h"

namespace bh {
namespace {

// Runs what the application's normal queue holds (bounded).
void RunTasks() {
  for (int i = 0; i < 1000 && GetApplication().GetNormalQueue().Drain(); ++i) {
  }
}

std::optional<std::string> ReadNow() {
  std::optional<std::string> got;
  ReadClipboardText([&](const std::string& text) { got = text; });
  EXPECT_FALSE(got.has_value()) << "the receiver ran inside the call";
  RunTasks();
  return got;
}

class ClipboardTextTest : public ::testing::Test {
 protected:
  platform::MessageQueue queue;
  platform::HeadlessDisplay display;
  platform::WindowSystem windows{queue, display};
};

TEST_F(ClipboardTextTest, CopiedTextReadsBackUpToItsFirstNul) {
  const struct {
    std::string copied;
    std::u16string held;
    std::string read;
  } cases[] = {
      {"plain", u"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", u"caf\u00e9 \U0001F600", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"", u"", ""},
      {std::string("before\0after", 12), u"before", "before"},
  };
  for (const auto& c : cases) {
    windows.SetClipboardText(u"old");
    CopyTextToClipboard(c.copied);
    EXPECT_EQ(windows.ClipboardText(), c.held);
    EXPECT_EQ(ReadNow(), c.read);
  }
}

TEST_F(ClipboardTextTest, ReadsWhatAnotherProgramPut) {
  // Another program's text, with a NUL inside: it ends there.
  windows.SetClipboardText(std::u16string(u"from elsewhere\0tail", 19));
  EXPECT_EQ(ReadNow(), "from elsewhere");
}

TEST_F(ClipboardTextTest, CancelBeforeDeliveryKeepsTheReceiverFromRunning) {
  windows.SetClipboardText(u"text");
  int calls = 0;
  auto cancel = ReadClipboardText([&](const std::string&) { ++calls; });
  cancel();
  RunTasks();
  EXPECT_EQ(calls, 0);
  // After the delivery, cancelling changes nothing.
  auto late = ReadClipboardText([&](const std::string&) { ++calls; });
  RunTasks();
  late();
  EXPECT_EQ(calls, 1);
}

TEST(ClipboardTextWithoutDisplay, CopyDoesNothingAndReadDeliversEmpty) {
  ASSERT_EQ(platform::WindowSystem::Current(), nullptr);
  CopyTextToClipboard("lost");
  EXPECT_EQ(ReadNow(), "");
}

}  // namespace
}  // namespace bh
