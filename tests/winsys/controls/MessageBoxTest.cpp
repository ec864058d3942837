// The program's own message box, as a display that shows dialogs gets it:
// buttons by type, the default button, the keyboard, modality.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class MessageBoxTest : public ControlFixture {
 protected:
  MessageBoxTest() {
    display.SetShowsDialogs(true);
    owner = Top("owner", RECT{100, 100, 700, 500});
    windows.ShowWindow(owner, SW_SHOW);
    Idle();
  }
  // Queues the keys, then a quit that ends the box's loop should the keys
  // not answer it; shows the box and answers what it returned.
  int32_t Ask(uint32_t type, const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
    for (const auto& [vk, modifiers] : keys) driver.Key(vk, modifiers);
    queue.PostQuit(0);
    driver.StartLog();
    const int32_t answer = windows.MessageBox(owner, u"Stop the server now?\nVisitors lose their pages.",
                                              u"Brindlehost", type);
    driver.StopLog();
    Idle();  // the quit left over
    return answer;
  }
  // The owner was disabled for the box and enabled again after it.
  bool OwnerWasModal() const {
    std::vector<uintptr_t> states;
    for (const auto& e : driver.Log()) {
      if (e.window == owner && e.message == WM_ENABLE) states.push_back(e.wParam);
    }
    return states == std::vector<uintptr_t>{0, 1};
  }
  bool BoxLeft() const {
    for (WindowHandle h : windows.TopLevelWindows()) {
      if (windows.ClassName(h) == kMessageBoxClass) return true;
    }
    return false;
  }

  WindowHandle owner = 0;
};

TEST_F(MessageBoxTest, ButtonsAnswerFromTheKeyboard) {
  const struct {
    const char* name;
    uint32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    int32_t answer;
  } cases[] = {
      {"OK by Enter", MB_OK, {{VK_RETURN, 0}}, IDOK},
      {"OK by Escape", MB_OK | MB_ICONINFORMATION, {{VK_ESCAPE, 0}}, IDOK},
      {"Yes is the default", MB_YESNO, {{VK_RETURN, 0}}, IDYES},
      {"second default", MB_YESNO | MB_DEFBUTTON2, {{VK_RETURN, 0}}, IDNO},
      {"Escape cancels", MB_YESNOCANCEL, {{VK_ESCAPE, 0}}, IDCANCEL},
      {"Escape refused, Tab moves on", MB_YESNO, {{VK_ESCAPE, 0}, {VK_TAB, 0}, {VK_RETURN, 0}}, IDNO},
      {"Shift+Tab wraps back", MB_ABORTRETRYIGNORE, {{VK_TAB, HeadlessDriver::kShift}, {VK_RETURN, 0}}, IDIGNORE},
      {"Space presses the button", MB_OKCANCEL, {{VK_RIGHT, 0}, {VK_SPACE, 0}}, IDCANCEL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.type, c.keys), c.answer) << c.name;
    EXPECT_TRUE(OwnerWasModal()) << c.name;
    EXPECT_FALSE(BoxLeft()) << c.name;
  }
  EXPECT_TRUE(display.MessageBoxes().empty()) << "no scripted answer was asked for";
}

TEST_F(MessageBoxTest, UnansweredBoxEndsWithTheQuitAndTheAnswerThatChangesNothing) {
  EXPECT_EQ(Ask(MB_YESNO, {}), IDNO);
  EXPECT_TRUE(driver.QuitSeen()) << "the quit is posted again for the outer loop";
  EXPECT_EQ(Ask(MB_OK, {}), IDOK);
}

TEST_F(MessageBoxTest, ScriptedWhereTheDisplayShowsNoDialogs) {
  display.SetShowsDialogs(false);
  display.ScriptMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(windows.MessageBox(owner, u"text", u"caption", MB_RETRYCANCEL), IDRETRY);
  ASSERT_EQ(display.MessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace bh::platform::test
