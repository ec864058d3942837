// The notification area and dropped files on the headless display.
#include "tests/winsys/window/WindowFixture.h"

namespace bh::platform::test {
namespace {

class WindowShellTest : public WindowFixture {};

NOTIFYICONDATAW IconRecord(WindowHandle window, uint32_t flags, const std::u16string& tip) {
  NOTIFYICONDATAW data;
  data.cbSize = 952;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = flags;
  data.uCallbackMessage = WM_USER + 4;
  data.hIcon = 0x77;
  std::copy(tip.begin(), tip.end(), data.szTip);
  return data;
}

TEST_F(WindowShellTest, TrayIconsClicksBalloonsAndRestarts) {
  const WindowHandle host = Top("host", RECT{0, 0, 100, 100}, WS_POPUP);
  const WindowHandle other = Top("other", RECT{0, 0, 100, 100}, WS_POPUP);
  display.SetTrayAvailable(false);
  EXPECT_FALSE(windows.NotifyIcon(NIM_ADD, IconRecord(host, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"Tip")))
      << "no notification area";
  display.SetTrayAvailable(true);
  ASSERT_TRUE(windows.NotifyIcon(NIM_ADD, IconRecord(host, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"Tip")));
  EXPECT_FALSE(windows.NotifyIcon(NIM_ADD, IconRecord(host, NIF_MESSAGE, u""))) << "already there";
  ASSERT_EQ(windows.TrayIcons().size(), 1u);
  EXPECT_EQ(windows.TrayIcons()[0].tip, u"Tip");
  ASSERT_TRUE(windows.NotifyIcon(NIM_MODIFY, IconRecord(host, NIF_TIP, u"New tip")));
  EXPECT_EQ(windows.TrayIcons()[0].tip, u"New tip");
  EXPECT_EQ(windows.TrayIcons()[0].icon, 0x77u);

  std::vector<std::pair<uintptr_t, intptr_t>> callbacks;
  POINT clickedAt;
  uint32_t clickedTime = 0;
  On(host, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t l) -> std::optional<intptr_t> {
    if (m != WM_USER + 4) return std::nullopt;
    callbacks.emplace_back(w, l);
    clickedAt = windows.MessagePosition();
    clickedTime = windows.MessageTime();
    return 0;
  });
  driver.Advance(1234);
  driver.ClickTrayIcon(host, 1, 1800, 1060, true);
  Idle();
  ASSERT_EQ(callbacks.size(), 2u);
  EXPECT_EQ(callbacks[0], (std::pair<uintptr_t, intptr_t>{1, WM_RBUTTONDOWN}));
  EXPECT_EQ(callbacks[1], (std::pair<uintptr_t, intptr_t>{1, WM_RBUTTONUP}));
  callbacks.erase(callbacks.begin());
  EXPECT_EQ(clickedAt, (POINT{1800, 1060}));
  EXPECT_EQ(clickedTime, clock->ReadTickMilliseconds());

  EXPECT_FALSE(windows.ClickBalloon(host, 1)) << "no balloon shown";
  NOTIFYICONDATAW balloon = IconRecord(host, NIF_INFO, u"");
  const std::u16string title = u"Title", text = u"Text";
  std::copy(title.begin(), title.end(), balloon.szInfoTitle);
  std::copy(text.begin(), text.end(), balloon.szInfo);
  balloon.uTimeout = 15000;
  balloon.dwInfoFlags = NIIF_INFO;
  ASSERT_TRUE(windows.NotifyIcon(NIM_MODIFY, balloon));
  EXPECT_TRUE(windows.ClickBalloon(host, 1));
  Idle();
  ASSERT_EQ(callbacks.size(), 2u);
  EXPECT_EQ(callbacks[1].second, NIN_BALLOONUSERCLICK);

  // A restarted notification area forgets the icons and tells every
  // top-level window.
  const uint32_t created = windows.RegisterMessage(u"TaskbarCreated");
  driver.StartLog();
  windows.TrayRestarted();
  Idle();
  EXPECT_TRUE(windows.TrayIcons().empty());
  const std::string log = Log({created});
  EXPECT_NE(log.find("host"), std::string::npos);
  EXPECT_NE(log.find("other"), std::string::npos);
  EXPECT_FALSE(windows.NotifyIcon(NIM_DELETE, IconRecord(host, 0, u"")));
  (void)other;
}

TEST_F(WindowShellTest, FilesDropOnTheWindowThatAcceptsThem) {
  const WindowHandle main =
      Top("main", RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE, 0, u"Frame", WS_EX_ACCEPTFILES);
  const WindowHandle pane = Child("pane", main, RECT{100, 100, 200, 200});
  const WindowHandle other = Top("other", RECT{500, 0, 700, 200}, WS_POPUP | WS_VISIBLE);
  Idle();
  uintptr_t received = 0;
  On(main, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_DROPFILES) received = w;
    return std::nullopt;
  });
  // Over a child that does not accept files, the drop goes to the ancestor.
  const uintptr_t drop = windows.DropFiles(POINT{150, 120}, {u"/home/u/a b.txt", u"/home/u/c"});
  ASSERT_NE(drop, 0u);
  Idle();
  EXPECT_EQ(received, drop);
  EXPECT_EQ(windows.DropFileCount(drop), 2u);
  EXPECT_EQ(windows.DropFile(drop, 0), u"/home/u/a b.txt");
  EXPECT_EQ(windows.DropFile(drop, 2), u"");
  POINT at;
  ASSERT_TRUE(windows.DropPoint(drop, at));
  EXPECT_EQ(at, (POINT{150, 120}));
  windows.FinishDrop(drop);
  EXPECT_EQ(windows.DropFileCount(drop), 0u);
  EXPECT_EQ(windows.DropFiles(POINT{600, 100}, {u"/x"}), 0u) << "that window takes no files";
  (void)pane;
  (void)other;
}

}  // namespace
}  // namespace bh::platform::test
