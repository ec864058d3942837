// Balloons and tooltips of notification-area icons as popup windows.
#include <algorithm>

#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

constexpr uint32_t kCallback = WM_USER + 4;

class TrayPopupTest : public ControlFixture {
 protected:
  TrayPopupTest() {
    host = Top("host", RECT{10, 10, 210, 110});
    On(host, [this](WindowHandle, uint32_t m, uintptr_t w, intptr_t l) -> std::optional<intptr_t> {
      if (m == kCallback && w == 7) callbacks.push_back(l);
      return std::nullopt;
    });
    NOTIFYICONDATAW data;
    data.hWnd = host;
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kCallback;
    Copy(data.szTip, u"Server running");
    EXPECT_TRUE(windows.NotifyIcon(NIM_ADD, data));
  }
  template <size_t N>
  static void Copy(char16_t (&field)[N], std::u16string_view text) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
  }
  bool ShowBalloon(std::u16string_view title, std::u16string_view text, uint32_t timeout = 15000) {
    NOTIFYICONDATAW data;
    data.hWnd = host;
    data.uID = 7;
    data.uFlags = NIF_INFO;
    Copy(data.szInfoTitle, title);
    Copy(data.szInfo, text);
    data.uTimeout = timeout;
    return windows.NotifyIcon(NIM_MODIFY, data);
  }
  // The icon's popup windows that show now.
  std::vector<WindowHandle> Popups() const {
    std::vector<WindowHandle> out;
    for (WindowHandle h : windows.TopLevelWindows()) {
      if (windows.ClassName(h) == WindowSystem::kTrayPopupClass && windows.IsVisible(h)) out.push_back(h);
    }
    return out;
  }

  WindowHandle host = 0;
  std::vector<intptr_t> callbacks;
};

TEST_F(TrayPopupTest, BalloonShowsNearTheAreaUntilClickedOrTimedOut) {
  ASSERT_TRUE(ShowBalloon(u"Brindlehost", u"The server started."));
  Idle();
  ASSERT_EQ(Popups().size(), 1u);
  const WindowHandle balloon = Popups()[0];
  // Above the lower right corner of the work area, inside it, not active.
  const RECT r = windows.WindowRect(balloon);
  EXPECT_LE(r.right, 1920);
  EXPECT_LE(r.bottom, 1040);
  EXPECT_GT(r.left, 1920 / 2);
  EXPECT_GT(r.top, 1040 / 2);
  EXPECT_GT(r.Width(), 60);
  EXPECT_NE(windows.ActiveWindow(), balloon);
  // A click reports the balloon and takes it away.
  driver.Click(r.left + r.Width() / 2, r.top + r.Height() / 2);
  Idle();
  EXPECT_EQ(callbacks, std::vector<intptr_t>{NIN_BALLOONUSERCLICK});
  EXPECT_TRUE(Popups().empty());
  EXPECT_FALSE(windows.TrayIcons()[0].balloonShown);

  // Untouched, it goes after its time-out; a new one replaces an old one.
  ASSERT_TRUE(ShowBalloon(u"One", u"first"));
  ASSERT_TRUE(ShowBalloon(u"Two", u"second", 4000));
  Idle();
  ASSERT_EQ(Popups().size(), 1u);
  driver.Advance(3990);
  Idle();
  EXPECT_EQ(Popups().size(), 1u);
  driver.Advance(20);
  Idle();
  EXPECT_TRUE(Popups().empty());
  EXPECT_FALSE(windows.ClickBalloon(host, 7)) << "a balloon that timed out takes no click";
  EXPECT_EQ(callbacks.size(), 1u);

  // An empty text takes a balloon away; deleting the icon takes its popups.
  ASSERT_TRUE(ShowBalloon(u"Three", u"third"));
  ASSERT_TRUE(ShowBalloon(u"", u""));
  Idle();
  EXPECT_TRUE(Popups().empty());
  ASSERT_TRUE(ShowBalloon(u"Four", u"fourth"));
  Idle();
  NOTIFYICONDATAW gone;
  gone.hWnd = host;
  gone.uID = 7;
  ASSERT_TRUE(windows.NotifyIcon(NIM_DELETE, gone));
  Idle();
  EXPECT_TRUE(Popups().empty());
}

TEST_F(TrayPopupTest, TooltipShowsAfterTheHoverDelayAndGoesWhenThePointerLeaves) {
  driver.HoverTrayIcon(host, 7);
  Idle();
  EXPECT_TRUE(Popups().empty());
  driver.Advance(500);
  Idle();
  ASSERT_EQ(Popups().size(), 1u);
  const std::string picture = ::testing::TempDir() + "tray-tip.png";
  EXPECT_TRUE(driver.SavePng(Popups()[0], picture));
  driver.HoverTrayIcon(host, 7, false);
  Idle();
  EXPECT_TRUE(Popups().empty());
  // Shown, it goes by itself after five seconds.
  driver.HoverTrayIcon(host, 7);
  driver.Advance(500);
  Idle();
  ASSERT_EQ(Popups().size(), 1u);
  driver.Advance(5000);
  Idle();
  EXPECT_TRUE(Popups().empty());
  // A restarted area forgets icons and popups alike.
  driver.HoverTrayIcon(host, 7);
  driver.RestartTray();
  driver.Advance(500);
  Idle();
  EXPECT_TRUE(Popups().empty());
}

}  // namespace
}  // namespace bh::platform::test
