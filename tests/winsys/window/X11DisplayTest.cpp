// The window system on a real X server (Xvfb, started here), with openbox
// managing the windows and trayer as notification area: what a window shows
// on the screen, input from xdotool, the clipboard against xclip, a file
// drop from an XDND source written here, and the tray icon across a tray
// restart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/winsys/draw/DrawFixture.h"
#include "tests/winsys/window/XSession.h"
#include "winsys/controls/Controls.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/WindowSystem.h"
#include "winsys/window/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace bh::platform::test {
namespace {

constexpr uint32_t kTrayCallback = WM_USER + 4;
// A window timer that gives up waiting for a dialog by quitting its loop.
constexpr uintptr_t kQuitTimer = 77;
constexpr int32_t kClientWidth = 320;
constexpr int32_t kClientHeight = 200;

struct Seen {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

std::vector<Seen>* seen = nullptr;
uint32_t taskbarCreated = 0;
std::function<void(WindowHandle)> onTaskbarCreated;

intptr_t FrameProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (seen && (message == WM_COMMAND || message == kTrayCallback || message == WM_DROPFILES ||
               message == WM_SYSCOMMAND || message == WM_CLOSE ||
               (taskbarCreated && message == taskbarCreated))) {
    seen->push_back(Seen{window, message, wParam, lParam});
  }
  if (taskbarCreated && message == taskbarCreated && onTaskbarCreated) onTaskbarCreated(window);
  if (message == WM_TIMER && wParam == kQuitTimer) WindowSystem::Current()->PostQuit(0);
  return WindowSystem::Current()->DefaultProcedure(window, message, wParam, lParam);
}

// A frame with a button and an edit box, its client area exactly
// kClientWidth by kClientHeight.
struct Form {
  WindowHandle frame = 0;
  WindowHandle button = 0;
  WindowHandle edit = 0;
};

Form MakeForm(WindowSystem& windows) {
  WNDCLASSEXW c;
  c.lpfnWndProc = &FrameProcedure;
  c.hCursor = IDC_ARROW;
  c.hbrBackground = COLOR_BTNFACE + 1;
  c.lpszClassName = u"XFrame";
  windows.RegisterWindowClass(c);
  Form f;
  f.frame = windows.CreateWindow(WS_EX_ACCEPTFILES, u"XFrame", u"Brindlehost test", WS_OVERLAPPEDWINDOW, 100, 100,
                                 400, 300, 0, 0, nullptr);
  const RECT outer = windows.WindowRect(f.frame);
  const RECT client = windows.ClientRect(f.frame);
  windows.MoveWindow(f.frame, 100, 100, outer.Width() - client.right + kClientWidth,
                     outer.Height() - client.bottom + kClientHeight, true);
  f.button = windows.CreateWindow(0, u"Button", u"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 100, 28,
                                  f.frame, 7, nullptr);
  f.edit = windows.CreateWindow(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 60, 300,
                                24, f.frame, 8, nullptr);
  windows.ShowWindow(f.frame, SW_SHOW);
  return f;
}

class X11DisplayTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    session_ = new XSession();
    if (!session_->Start()) return;
    haveManager_ = session_->StartWindowManager();
    haveTray_ = session_->StartTray();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

 protected:
  void SetUp() override {
    if (session_->Name().empty()) GTEST_SKIP() << "no X server for the X11 tests: " << session_->Error();
    setenv("BH_FONT_DIR", kDejaVuFolder, 1);
    display_ = X11Display::Open(session_->Name().c_str());
    ASSERT_NE(display_, nullptr);
    windows_ = std::make_unique<WindowSystem>(queue_, *display_);
    graphics_ = std::make_unique<Graphics>(windows_.get());
    controls_ = std::make_unique<ControlLibrary>(*windows_, *graphics_);
    seen = &seen_;
    taskbarCreated = windows_->RegisterMessage(u"TaskbarCreated");
  }
  void TearDown() override {
    seen = nullptr;
    onTaskbarCreated = nullptr;
    controls_.reset();
    graphics_.reset();
    windows_.reset();
    display_.reset();
    unsetenv("BH_FONT_DIR");
  }

  // Dispatches messages until `done`, for at most kPatience.
  bool Pump(const std::function<bool()>& done, int ms = int(std::chrono::milliseconds(kPatience).count())) {
    return PollUntil(
        [&] {
          Message m;
          while (windows_->PeekMessage(&m, PeekMode::Remove)) {
            if (m.id != kMsgQuit) windows_->DispatchMessage(m);
          }
          return done();
        },
        ms, display_->Descriptor());
  }
  // Lets what is on its way arrive (the server's answers, our paints).
  void Settle() {
    display_->Sync();
    Pump([] { return false; }, 150);
  }
  // Runs an X tool to its end while the loop keeps going; its output.
  std::string Run(const std::vector<std::string>& args, bool* finished = nullptr) {
    int out = -1;
    const pid_t pid = session_->Launch(args, -1, &out);
    EXPECT_GT(pid, 0) << args[0];
    if (pid <= 0) return {};
    fcntl(out, F_SETFL, O_NONBLOCK);
    std::string text;
    bool done = false;
    Pump([&] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(out, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
      int status = 0;
      if (!done && waitpid(pid, &status, WNOHANG) == pid) done = true;
      return done && n == 0;
    });
    close(out);
    if (!done) XSession::End(pid);
    if (finished) *finished = done;
    EXPECT_TRUE(done) << args[0] << " did not finish";
    return text;
  }
  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    Run(args);
    Settle();
  }
  POINT ScreenCenter(WindowHandle window) {
    const RECT client = windows_->ClientRect(window);
    return windows_->ClientToScreen(window, POINT{client.right / 2, client.bottom / 2});
  }
  void ClickOn(WindowHandle window) {
    const POINT at = ScreenCenter(window);
    Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
  }
  bool Viewable(unsigned long window) {
    Display* d = XOpenDisplay(session_->Name().c_str());
    XWindowAttributes a{};
    const bool ok = d && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    if (d) XCloseDisplay(d);
    return ok;
  }
  // The window's parent is not the root: a tray took it in.
  bool Docked(unsigned long window) {
    Display* d = XOpenDisplay(session_->Name().c_str());
    if (!d) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    const bool ok = XQueryTree(d, window, &root, &parent, &children, &count) && parent != root;
    if (children) XFree(children);
    XWindowAttributes a{};
    const bool mapped = ok && XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return mapped;
  }
  Form ShownForm() {
    Form f = MakeForm(*windows_);
    EXPECT_TRUE(Pump([&] { return display_->NativeWindow(f.frame) && Viewable(display_->NativeWindow(f.frame)); }));
    Settle();
    return f;
  }

  static XSession* session_;
  static bool haveManager_;
  static bool haveTray_;
  MessageQueue queue_;
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<Graphics> graphics_;
  std::unique_ptr<ControlLibrary> controls_;
  std::vector<Seen> seen_;
};

XSession* X11DisplayTest::session_ = nullptr;
bool X11DisplayTest::haveManager_ = false;
bool X11DisplayTest::haveTray_ = false;

TEST_F(X11DisplayTest, WindowOnScreenMatchesHeadlessRendering) {
  // The same form drawn in memory only.
  std::vector<uint32_t> expected;
  {
    MessageQueue queue;
    HeadlessDisplay headless;
    WindowSystem windows(queue, headless);
    Graphics graphics(&windows);
    ControlLibrary controls(windows, graphics);
    const Form f = MakeForm(windows);
    Message m;
    for (int i = 0; i < 10000 && windows.PeekMessage(&m, PeekMode::Remove); ++i) windows.DispatchMessage(m);
    const BackBuffer* buffer = windows.Buffer(f.frame);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->width, kClientWidth);
    ASSERT_EQ(buffer->height, kClientHeight);
    for (uint32_t p : buffer->pixels) expected.push_back(p & 0xFFFFFF);
  }

  const Form f = ShownForm();
  const unsigned long x = display_->NativeWindow(f.frame);
  ASSERT_NE(x, 0u);
  {
    // The X window lies where the window system has the client area (the
    // manager framed it around the client, not over it). The manager
    // reparents, frames and moves the window in its own time, in several
    // steps, and a busy or two-core machine shows the window before they
    // have all reached us: wait until both views agree.
    Display* d = XOpenDisplay(session_->Name().c_str());
    ASSERT_NE(d, nullptr);
    POINT server{};
    auto agreed = [&] {
      Window child = 0;
      int sx = 0, sy = 0;
      XTranslateCoordinates(d, x, DefaultRootWindow(d), 0, 0, &sx, &sy, &child);
      server = POINT{sx, sy};
      const POINT client = windows_->ClientToScreen(f.frame, POINT{0, 0});
      return client.x == server.x && client.y == server.y &&
             (!haveManager_ || windows_->WindowRect(f.frame).Height() > kClientHeight);
    };
    Pump(agreed);
    XCloseDisplay(d);
    EXPECT_EQ(windows_->ClientToScreen(f.frame, POINT{0, 0}).x, server.x);
    EXPECT_EQ(windows_->ClientToScreen(f.frame, POINT{0, 0}).y, server.y);
    if (haveManager_) {
      EXPECT_GT(windows_->WindowRect(f.frame).Height(), kClientHeight);
    }
  }
  ASSERT_EQ(windows_->ClientRect(f.frame).right, kClientWidth);
  ASSERT_EQ(windows_->ClientRect(f.frame).bottom, kClientHeight);

  // The server may still be mapping and exposing the frame: tries, for as
  // long as a busy machine may take to draw it.
  const std::string path = ::testing::TempDir() + "x11-form.rgb";
  size_t different = expected.size();
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  while (different != 0 && std::chrono::steady_clock::now() < limit) {
    Settle();
    Run({"import", "-window", std::to_string(x), "-depth", "8", "rgb:" + path});
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(kClientWidth) * kClientHeight * 3);
    different = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const uint32_t p = (uint32_t(uint8_t(bytes[i * 3])) << 16) | (uint32_t(uint8_t(bytes[i * 3 + 1])) << 8) |
                         uint8_t(bytes[i * 3 + 2]);
      if (p != expected[i]) ++different;
    }
  }
  EXPECT_EQ(different, 0u);
}

TEST_F(X11DisplayTest, ClicksAndKeysReachTheControls) {
  const Form f = ShownForm();
  ClickOn(f.button);
  EXPECT_TRUE(Pump([&] {
    for (const Seen& s : seen_) {
      if (s.message == WM_COMMAND && s.wParam == MakeWParam(7, BN_CLICKED) && WindowHandle(s.lParam) == f.button) {
        return true;
      }
    }
    return false;
  }));

  ClickOn(f.edit);
  EXPECT_TRUE(Pump([&] { return windows_->Focus() == f.edit; }));
  Xdotool({"type", "--delay", "30", "Hello, X!"});
  EXPECT_TRUE(Pump([&] { return windows_->Text(f.edit) == u"Hello, X!"; })) << "edit holds something else";
  // Keys the edit box reads as commands: Home, shifted End.
  Xdotool({"key", "Home", "shift+End", "BackSpace"});
  EXPECT_TRUE(Pump([&] { return windows_->Text(f.edit).empty(); }));
}

TEST_F(X11DisplayTest, ClipboardGoesBothWaysWithXclip) {
  if (!XSession::Installed("xclip")) GTEST_SKIP() << "xclip is not installed";
  const Form f = ShownForm();
  ClickOn(f.edit);
  ASSERT_TRUE(Pump([&] { return windows_->Focus() == f.edit; }));
  windows_->SetText(f.edit, u"copied \u00e9\u4e2d text");
  Xdotool({"key", "ctrl+a", "ctrl+c"});
  ASSERT_TRUE(Pump([&] { return windows_->ClipboardText() == u"copied \u00e9\u4e2d text"; }));
  EXPECT_EQ(Run({"xclip", "-o", "-selection", "clipboard"}), "copied \xc3\xa9\xe4\xb8\xad text");
  EXPECT_EQ(Run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).find("UTF8_STRING") != std::string::npos,
            true);

  // Another program takes the clipboard: reading asks it.
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const pid_t owner = session_->Launch({"xclip", "-selection", "clipboard", "-i", "-quiet"}, in[0]);
  close(in[0]);
  const std::string text = "from xclip \xe2\x82\xac";
  ASSERT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size()));
  close(in[1]);
  EXPECT_TRUE(Pump([&] { return windows_->ClipboardText() == u"from xclip \u20ac"; }));
  windows_->SetText(f.edit, u"");
  Xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(Pump([&] { return windows_->Text(f.edit) == u"from xclip \u20ac"; }));
  XSession::End(owner);
}

TEST_F(X11DisplayTest, ClipboardWithoutTextReadsEmpty) {
  if (!XSession::Installed("xclip")) GTEST_SKIP() << "xclip is not installed";
  windows_->SetClipboardText(u"ours");
  // A picture only: no text to convert to.
  const std::string picture = ::testing::TempDir() + "x11-clip.png";
  {
    std::ofstream out(picture, std::ios::binary);
    out << "\x89PNG not really";
  }
  const int file = open(picture.c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t owner = session_->Launch({"xclip", "-selection", "clipboard", "-i", "-quiet", "-t", "image/png"}, file);
  close(file);
  EXPECT_TRUE(Pump([&] { return windows_->ClipboardText().empty(); }));
  XSession::End(owner);
}

// An XDND source of the test's own, on a connection of its own.
class DropSource {
 public:
  DropSource(const std::string& display, unsigned long target, POINT at, std::string uris)
      : d_(XOpenDisplay(display.c_str())), target_(target), at_(at), uris_(std::move(uris)) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, A("XdndSelection"), window_, CurrentTime);
    Send("XdndEnter", long(window_), 5 << 24, long(A("text/uri-list")));
    Send("XdndPosition", long(window_), 0, (at.x << 16) | at.y, CurrentTime, long(A("XdndActionCopy")));
  }
  ~DropSource() {
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }
  // Handles what arrived; true once the drop finished.
  bool Step() {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == A("XdndStatus")) {
        accepted_ = e.xclient.data.l[1] & 1;
        if (!dropped_) {
          dropped_ = true;
          Send(accepted_ ? "XdndDrop" : "XdndLeave", long(window_), 0, CurrentTime);
        }
      } else if (e.type == ClientMessage && e.xclient.message_type == A("XdndFinished")) {
        finished_ = true;
        success_ = e.xclient.data.l[1] & 1;
      } else if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris_.data()), int(uris_.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
      }
    }
    XFlush(d_);
    return finished_ || (dropped_ && !accepted_);
  }
  bool Accepted() const { return accepted_; }
  bool Finished() const { return success_; }

 private:
  Atom A(const char* name) { return XInternAtom(d_, name, False); }
  void Send(const char* type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target_;
    e.xclient.message_type = A(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d_, target_, False, NoEventMask, &e);
    XFlush(d_);
  }

  Display* d_;
  unsigned long target_;
  Window window_ = 0;
  POINT at_;
  std::string uris_;
  bool dropped_ = false;
  bool accepted_ = false;
  bool finished_ = false;
  bool success_ = false;
};

TEST_F(X11DisplayTest, FilesDroppedFromAnotherProgram) {
  const Form f = ShownForm();
  const POINT at = ScreenCenter(f.button);
  DropSource source(session_->Name(), display_->NativeWindow(f.frame), at,
                    "file:///tmp/a%20b.txt\r\n# a comment\r\nhttp://example.org/x\r\nfile:///srv/%E2%82%AC/y\r\n");
  ASSERT_TRUE(Pump([&] { return source.Step(); }));
  EXPECT_TRUE(source.Accepted());
  EXPECT_TRUE(source.Finished());
  ASSERT_TRUE(Pump([&] {
    for (const Seen& s : seen_) {
      if (s.message == WM_DROPFILES) return true;
    }
    return false;
  }));
  uintptr_t drop = 0;
  for (const Seen& s : seen_) {
    if (s.message == WM_DROPFILES) {
      EXPECT_EQ(s.window, f.frame);
      drop = s.wParam;
    }
  }
  ASSERT_EQ(windows_->DropFileCount(drop), 2u);
  EXPECT_EQ(windows_->DropFile(drop, 0), u"/tmp/a b.txt");
  EXPECT_EQ(windows_->DropFile(drop, 1), u"/srv/\u20ac/y");
  POINT client{};
  ASSERT_TRUE(windows_->DropPoint(drop, client));
  EXPECT_EQ(windows_->ClientToScreen(f.frame, client).x, at.x);
  EXPECT_EQ(windows_->ClientToScreen(f.frame, client).y, at.y);
}

TEST_F(X11DisplayTest, DropRefusedWhereNoWindowTakesFiles) {
  const Form f = ShownForm();
  windows_->SetLong(f.frame, GWL_EXSTYLE, 0);
  DropSource source(session_->Name(), display_->NativeWindow(f.frame), ScreenCenter(f.button), "file:///tmp/x\r\n");
  ASSERT_TRUE(Pump([&] { return source.Step(); }));
  EXPECT_FALSE(source.Accepted());
}

TEST_F(X11DisplayTest, TrayIconDocksTakesClicksAndComesBackAfterTrayRestart) {
  if (!haveTray_) GTEST_SKIP() << "trayer is not installed or did not start";
  WNDCLASSEXW c;
  c.lpfnWndProc = &FrameProcedure;
  c.lpszClassName = u"XTrayHost";
  windows_->RegisterWindowClass(c);
  const WindowHandle host = windows_->CreateWindow(0, u"XTrayHost", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0,
                                                   nullptr);
  std::vector<uint32_t> red(16 * 16, 0xFFFF0000);
  NOTIFYICONDATAW data;
  data.hWnd = host;
  data.uID = 12000;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = graphics_->IconFromPicture(MakeIcon(16, 16, red));
  std::u16string_view tip = u"Brindlehost";
  std::copy(tip.begin(), tip.end(), data.szTip);
  int added = 0;
  onTaskbarCreated = [&](WindowHandle window) {
    if (window == host && windows_->NotifyIcon(NIM_ADD, data)) ++added;
  };
  ASSERT_TRUE(windows_->NotifyIcon(NIM_ADD, data));
  ASSERT_TRUE(Pump([&] {
    const unsigned long icon = display_->NativeTrayWindow(host, 12000);
    return icon && Docked(icon);
  }));
  Settle();

  auto clickIcon = [&](const char* button) {
    Display* d = XOpenDisplay(session_->Name().c_str());
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, display_->NativeTrayWindow(host, 12000), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XCloseDisplay(d);
    Xdotool({"mousemove", std::to_string(x + 4), std::to_string(y + 4), "click", button});
    return POINT{x + 4, y + 4};
  };
  auto callbacks = [&] {
    std::vector<intptr_t> out;
    for (const Seen& s : seen_) {
      if (s.message == kTrayCallback && s.window == host && s.wParam == 12000) out.push_back(s.lParam);
    }
    return out;
  };
  const POINT at = clickIcon("3");
  ASSERT_TRUE(Pump([&] { return callbacks().size() >= 2; }));
  EXPECT_EQ(callbacks(), (std::vector<intptr_t>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
  // Stamped with where the click was.
  EXPECT_EQ(windows_->MessagePosition().x, at.x);
  EXPECT_EQ(windows_->MessagePosition().y, at.y);

  // The tray goes away: no icon can be added meanwhile.
  session_->StopTray();
  ASSERT_TRUE(Pump([&] { return !session_->TrayOwned(); }));
  Settle();
  NOTIFYICONDATAW other = data;
  other.uID = 12001;
  EXPECT_FALSE(windows_->NotifyIcon(NIM_ADD, other));

  // A new tray: the window hears "TaskbarCreated", adds its icon again,
  // and the icon docks in the new tray.
  ASSERT_TRUE(session_->StartTray());
  ASSERT_TRUE(Pump([&] { return added == 1; }));
  ASSERT_TRUE(Pump([&] {
    const unsigned long icon = display_->NativeTrayWindow(host, 12000);
    return icon && Docked(icon);
  }));
  Settle();
  seen_.clear();
  clickIcon("1");
  ASSERT_TRUE(Pump([&] { return callbacks().size() >= 2; }));
  EXPECT_EQ(callbacks(), (std::vector<intptr_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  windows_->NotifyIcon(NIM_DELETE, data);
  windows_->DestroyWindow(host);
}

TEST_F(X11DisplayTest, WindowManagerMinimizesMaximizesAndCloses) {
  if (!haveManager_) GTEST_SKIP() << "openbox is not installed or did not start";
  if (!XSession::Installed("wmctrl")) GTEST_SKIP() << "wmctrl is not installed";
  const Form f = ShownForm();
  const std::string x = std::to_string(display_->NativeWindow(f.frame));
  const RECT normal = windows_->WindowRect(f.frame);
  auto commands = [&] {
    std::vector<uintptr_t> out;
    for (const Seen& s : seen_) {
      if (s.message == WM_SYSCOMMAND && s.window == f.frame) out.push_back(s.wParam);
    }
    return out;
  };

  // Minimized by the manager, and back.
  Xdotool({"windowminimize", x});
  EXPECT_TRUE(Pump([&] { return windows_->IsIconic(f.frame); }));
  Run({"wmctrl", "-i", "-a", x});
  EXPECT_TRUE(Pump([&] { return !windows_->IsIconic(f.frame) && Viewable(display_->NativeWindow(f.frame)); }));
  EXPECT_EQ(windows_->ClientRect(f.frame).right, kClientWidth);

  // Maximized: the window system's window fills the work area.
  Run({"wmctrl", "-i", "-r", x, "-b", "add,maximized_vert,maximized_horz"});
  EXPECT_TRUE(Pump([&] { return windows_->IsZoomed(f.frame) && windows_->ClientRect(f.frame).right > kClientWidth; }));
  Settle();
  WINDOWPLACEMENT placement;
  ASSERT_TRUE(windows_->Placement(f.frame, placement));
  EXPECT_EQ(placement.rcNormalPosition.Width(), normal.Width()) << "the maximized size is not the normal one";
  Run({"wmctrl", "-i", "-r", x, "-b", "remove,maximized_vert,maximized_horz"});
  EXPECT_TRUE(Pump([&] { return !windows_->IsZoomed(f.frame) && windows_->ClientRect(f.frame).right == kClientWidth; }));
  EXPECT_EQ(commands(), (std::vector<uintptr_t>{SC_MINIMIZE, SC_RESTORE, SC_MAXIMIZE, SC_RESTORE}));

  // Closed by the manager: the window hears WM_CLOSE and goes.
  Run({"wmctrl", "-i", "-c", x});
  EXPECT_TRUE(Pump([&] { return !windows_->IsWindow(f.frame); }));
}

TEST_F(X11DisplayTest, TrayBalloonAndTooltipShowAsPopupsByTheIcon) {
  if (!haveTray_) GTEST_SKIP() << "trayer is not installed or did not start";
  ASSERT_TRUE(Pump([&] { return session_->TrayOwned(); }));
  WNDCLASSEXW c;
  c.lpfnWndProc = &FrameProcedure;
  c.lpszClassName = u"XBalloonHost";
  windows_->RegisterWindowClass(c);
  const WindowHandle host = windows_->CreateWindow(0, u"XBalloonHost", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0,
                                                   0, nullptr);
  NOTIFYICONDATAW data;
  data.hWnd = host;
  data.uID = 12002;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = graphics_->IconFromPicture(MakeIcon(16, 16, std::vector<uint32_t>(256, 0xFF00FF00)));
  const std::u16string_view tip = u"Brindlehost tip";
  std::copy(tip.begin(), tip.end(), data.szTip);
  ASSERT_TRUE(windows_->NotifyIcon(NIM_ADD, data));
  ASSERT_TRUE(Pump([&] {
    const unsigned long icon = display_->NativeTrayWindow(host, 12002);
    return icon && Docked(icon);
  }));
  Settle();
  auto popup = [&]() -> WindowHandle {
    for (WindowHandle h : windows_->TopLevelWindows()) {
      if (windows_->ClassName(h) == WindowSystem::kTrayPopupClass && windows_->IsVisible(h)) return h;
    }
    return 0;
  };
  RECT icon{};
  ASSERT_TRUE(display_->TrayIconArea(host, 12002, icon));

  // The balloon: an X window of its own beside the icon; a click on it
  // reaches the icon's window.
  NOTIFYICONDATAW balloon;
  balloon.hWnd = host;
  balloon.uID = 12002;
  balloon.uFlags = NIF_INFO;
  const std::u16string_view title = u"Brindlehost", text = u"The server started.";
  std::copy(title.begin(), title.end(), balloon.szInfoTitle);
  std::copy(text.begin(), text.end(), balloon.szInfo);
  balloon.uTimeout = 15000;
  ASSERT_TRUE(windows_->NotifyIcon(NIM_MODIFY, balloon));
  ASSERT_TRUE(Pump([&] { return popup() && display_->NativeWindow(popup()) && Viewable(display_->NativeWindow(popup())); }));
  const RECT r = windows_->WindowRect(popup());
  EXPECT_TRUE(r.right >= icon.left - 400 && r.left <= icon.right + 400) << "far from the icon";
  Xdotool({"mousemove", std::to_string(r.left + r.Width() / 2), std::to_string(r.top + r.Height() / 2), "click", "1"});
  EXPECT_TRUE(Pump([&] {
    for (const Seen& s : seen_) {
      if (s.message == kTrayCallback && s.wParam == 12002 && s.lParam == NIN_BALLOONUSERCLICK) return true;
    }
    return false;
  }));
  EXPECT_TRUE(Pump([&] { return popup() == 0; }));

  // The tooltip: the pointer rests on the icon.
  Xdotool({"mousemove", std::to_string(icon.left + icon.Width() / 2), std::to_string(icon.top + icon.Height() / 2)});
  ASSERT_TRUE(Pump([&] { return popup() && display_->NativeWindow(popup()) && Viewable(display_->NativeWindow(popup())); }));
  Xdotool({"mousemove", "0", "0"});
  EXPECT_TRUE(Pump([&] { return popup() == 0; }));
  windows_->NotifyIcon(NIM_DELETE, data);
  windows_->DestroyWindow(host);
}

TEST_F(X11DisplayTest, MessageBoxIsADialogOfItsOwnOnTheScreen) {
  if (!haveManager_) GTEST_SKIP() << "openbox is not installed or did not start";
  const Form f = ShownForm();
  // Another program finds the box by its title and answers it; a quit
  // queued behind ends the box should that never happen.
  const pid_t answerer = session_->Launch({"xdotool", "search", "--sync", "--name", "^Brindlehost question$",
                                           "windowactivate", "--sync", "key", "Return"});
  ASSERT_GT(answerer, 0);
  windows_->SetTimer(f.frame, kQuitTimer, 20'000);
  const int32_t answer = windows_->MessageBox(f.frame, u"Stop the server now?", u"Brindlehost question",
                                              MB_YESNO | MB_ICONQUESTION);
  windows_->KillTimer(f.frame, kQuitTimer);
  XSession::End(answerer);
  EXPECT_EQ(answer, IDYES) << "the quit ended the box: nobody answered it";
  EXPECT_TRUE(windows_->IsEnabled(f.frame));
}

TEST(DisplayChoiceTest, HeadlessWithoutDisplayOrWhenAsked) {
  const char* saved = getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  EXPECT_NE(dynamic_cast<HeadlessDisplay*>(OpenDisplayBackend(false).get()), nullptr);
  setenv("DISPLAY", ":9999", 1);  // nobody answers there
  EXPECT_NE(dynamic_cast<HeadlessDisplay*>(OpenDisplayBackend(false).get()), nullptr);
  EXPECT_NE(dynamic_cast<HeadlessDisplay*>(OpenDisplayBackend(true).get()), nullptr);
  if (saved) {
    setenv("DISPLAY", keep.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace bh::platform::test
