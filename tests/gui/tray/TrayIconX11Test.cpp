// The tray icon element on a real X server (Xvfb with trayer, started
// here): it docks, clicks on it become its actions, and it docks again in a
// tray that started anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "core/registry/ClassRegistration.h"
#include "gui/tray/TrayIcon.h"
#include "platform/MessageQueue.h"
#include "tests/gui/tray/TrayHost.h"
#include "tests/winsys/window/XSession.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/WindowSystem.h"
#include "winsys/window/X11Display.h"

#include <X11/Xlib.h>

namespace bh {
namespace {

using namespace bh::test;
using platform::test::PollUntil;
using platform::test::XSession;

class TrayIconX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTestIcons();
    session_ = new XSession();
    if (session_->Start()) haveTray_ = session_->StartTray();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (session_->Name().empty()) GTEST_SKIP() << "no X server: " << session_->Error();
    if (!haveTray_) GTEST_SKIP() << "trayer is not installed or did not start";
    display_ = platform::X11Display::Open(session_->Name().c_str());
    ASSERT_NE(display_, nullptr);
    windows_ = std::make_unique<platform::WindowSystem>(queue_, *display_);
    graphics_ = std::make_unique<platform::Graphics>(windows_.get());
    hostObject_ = new RefCounted<Host>();
    host_ = InterfacePtr<IObj>(static_cast<IActionTarget*>(hostObject_));
    hostObject_->Open(*windows_);
  }
  void TearDown() override {
    if (!windows_) return;
    if (tray_) CastTo<ISetup>(tray_.Get())->Destroy(PropertyMap());
    tray_.Reset();
    hostObject_->Destroy(PropertyMap());
    hostObject_->Close(*windows_);
    host_.Reset();
    graphics_.reset();
    windows_.reset();
    display_.reset();
  }

  bool Pump(const std::function<bool()>& done) {
    return PollUntil(
        [&] {
          platform::Message m;
          while (windows_->PeekMessage(&m, platform::PeekMode::Remove)) {
            if (m.id != platform::kMsgQuit) windows_->DispatchMessage(m);
          }
          return done();
        },
        10'000, display_->Descriptor());
  }
  bool Docked() {
    const unsigned long icon = display_->NativeTrayWindow(hostObject_->HostWindowHandle(), kFirstCommandId);
    if (!icon) return false;
    Display* d = XOpenDisplay(session_->Name().c_str());
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    const bool inTray = XQueryTree(d, icon, &root, &parent, &children, &count) && parent != root;
    if (children) XFree(children);
    XWindowAttributes a{};
    const bool mapped = inTray && XGetWindowAttributes(d, icon, &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return mapped;
  }
  // Clicks the icon with xdotool, keeping the loop going.
  void Click(const char* button) {
    platform::RECT r{};
    ASSERT_TRUE(display_->TrayIconArea(hostObject_->HostWindowHandle(), kFirstCommandId, r));
    const pid_t pid = session_->Launch({"xdotool", "mousemove", std::to_string(r.left + r.Width() / 2),
                                        std::to_string(r.top + r.Height() / 2), "click", button});
    ASSERT_GT(pid, 0);
    bool done = false;
    Pump([&] {
      int status = 0;
      done = done || waitpid(pid, &status, WNOHANG) == pid;
      return done;
    });
    if (!done) XSession::End(pid);
  }
  size_t Heard(const char* key) const {
    size_t n = 0;
    for (uint32_t k : hostObject_->HeardKeys()) n += k == HashName(key);
    return n;
  }

  static XSession* session_;
  static bool haveTray_;
  platform::MessageQueue queue_;
  std::unique_ptr<platform::X11Display> display_;
  std::unique_ptr<platform::WindowSystem> windows_;
  std::unique_ptr<platform::Graphics> graphics_;
  RefCounted<Host>* hostObject_ = nullptr;
  InterfacePtr<IObj> host_;
  InterfacePtr<IObj> tray_;
};

XSession* TrayIconX11Test::session_ = nullptr;
bool TrayIconX11Test::haveTray_ = false;

TEST_F(TrayIconX11Test, DocksTakesClicksAndComesBackAfterTheTrayRestarts) {
  ConstructionStack stack{host_};
  PropertyMap properties;
  properties.SetById(HashName("icon"), Value("red"));
  properties.SetById(HashName("tooltip"), Value("Brindlehost"));
  CreatedObject created = MakeObject<TrayIcon>(std::move(properties), stack);
  tray_ = created.object;
  CastTo<ISetup>(tray_.Get())->Finish(std::move(created.remaining), stack);
  ASSERT_TRUE(Pump([&] { return Docked(); }));

  Click("1");
  EXPECT_TRUE(Pump([&] { return Heard("activate") == 1; }));
  Click("3");
  EXPECT_TRUE(Pump([&] { return Heard("context-popup") == 1; }));

  session_->StopTray();
  ASSERT_TRUE(Pump([&] { return !session_->TrayOwned(); }));
  ASSERT_TRUE(session_->StartTray());
  // "TaskbarCreated" reaches the host, which resets the icon: it docks anew.
  ASSERT_TRUE(Pump([&] { return Docked(); }));
  EXPECT_TRUE(static_cast<TrayIcon*>(CastTo<IActionTarget>(tray_.Get()))->Shown());
}

}  // namespace
}  // namespace bh
