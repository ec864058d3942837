// The notification-area icon element on the headless display: the shell
// records it sends, its actions, the icon animation on the manual clock,
// the host's routing of clicks into actions, and teardown.
#include "gui/tray/TrayIcon.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "files/icons/ExtensionIcons.h"
#include "files/icons/FileTypeIcons.h"
#include "gui/icons/IconObjects.h"
#include "tests/gui/tray/TrayHost.h"
#include "tests/platform/PlatformTestSupport.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/HeadlessDriver.h"
#include "winsys/window/WindowSystem.h"

namespace bh {
namespace {

using namespace bh::test;
using ScopedClock = platform::test::BasicScopedManualClock<&ResetClockState>;

// The colour an icon handle shows (0 for none).
uint32_t ColorOf(platform::ObjectHandle icon) {
  const platform::IconHandle picture = platform::Graphics::Current()->IconPicture(icon);
  return picture ? picture->Pixel(0, 0) : 0;
}

class TrayIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestIcons(); }

  TrayIconTest() {
    host_ = InterfacePtr<IObj>(static_cast<IActionTarget*>(hostObject_ = new RefCounted<Host>()));
    hostObject_->Open(windows);
    windows.ShowWindow(hostObject_->HostWindowHandle(), platform::SW_SHOWNOACTIVATE);
  }
  ~TrayIconTest() override {
    for (auto& tray : made_) {
      if (ISetup* setup = CastTo<ISetup>(tray.Get())) setup->Destroy(PropertyMap());
    }
    made_.clear();
    RunTasks();
    hostObject_->Destroy(PropertyMap());
    hostObject_->Close(windows);
  }

  // Set-up only (no second phase); `finish` runs it too.
  TrayIcon* Make(PropertyMap properties, bool finish = true) {
    ConstructionStack stack{host_};
    CreatedObject created = MakeObject<TrayIcon>(std::move(properties), stack);
    if (finish) CastTo<ISetup>(created.object.Get())->Finish(std::move(created.remaining), stack);
    made_.push_back(created.object);
    return static_cast<TrayIcon*>(CastTo<IActionTarget>(created.object.Get()));
  }
  static PropertyMap Props(std::initializer_list<std::pair<const char*, Value>> entries) {
    PropertyMap map;
    for (const auto& [name, value] : entries) map.SetById(HashName(name), value);
    return map;
  }
  static Value Act(TrayIcon* tray, const char* key, Value argument = Value()) {
    return tray->Action(Value(HashName(key)), argument);
  }
  const platform::WindowSystem::TrayIcon* Shell(uint32_t id = kFirstCommandId) const {
    for (const auto& icon : windows.TrayIcons()) {
      if (icon.window == hostObject_->HostWindowHandle() && icon.id == id) return &icon;
    }
    return nullptr;
  }
  // The normal queue and the due timed tasks, bounded.
  static void RunTasks() {
    Application& app = GetApplication();
    for (int i = 0; i < 1000 && (app.GetNormalQueue().Drain() || app.RunDueTimedTask()); ++i) {
    }
  }
  void Advance(uint32_t ms) {
    driver.Advance(ms);
    RunTasks();
  }
  uint32_t ShownColor() const { return Shell() ? ColorOf(Shell()->icon) : 0; }

  ScopedClock clock;
  platform::MessageQueue queue;
  platform::HeadlessDisplay display;
  platform::WindowSystem windows{queue, display};
  platform::Graphics graphics{&windows};
  platform::HeadlessDriver driver{windows, display, &*clock};
  RefCounted<Host>* hostObject_ = nullptr;
  InterfacePtr<IObj> host_;
  std::vector<InterfacePtr<IObj>> made_;
};

TEST_F(TrayIconTest, MadeByKindThroughTheWidgetsService) {
  ConstructionStack stack{host_};
  InterfacePtr<IObj> made = CreateObject(*ServiceRegistry::GetFactory(service::kWidgets),
                                         MakePropertyMap(Value(kTypeKey), Value(kTrayIconType)), stack);
  ASSERT_TRUE(made);
  made_.push_back(made);
  EXPECT_NE(CastTo<IActionTarget>(made.Get()), nullptr);
  EXPECT_NE(CastTo<IOwned>(made.Get()), nullptr);
  EXPECT_NE(CastTo<IProp>(made.Get()), nullptr);
  EXPECT_NE(CastTo<ISetup>(made.Get()), nullptr);
  EXPECT_EQ(CastTo<IMsg>(made.Get()), nullptr);
  EXPECT_EQ(CastTo<IChildActions>(made.Get()), nullptr);
  // No icon named: blank, shown, with the host's first command id.
  ASSERT_NE(Shell(), nullptr);
  EXPECT_EQ(Shell()->callbackMessage, kTrayCallbackMessage);
  EXPECT_EQ(ShownColor(), kColors[0]);
  ASSERT_EQ(hostObject_->children.size(), 1u);
  EXPECT_TRUE(SameObject(hostObject_->children[0], made.Get()));
}

TEST_F(TrayIconTest, ShowPropertyDecidesTheFirstAdd) {
  const struct {
    const char* name;
    Value show;
    bool shown;
  } cases[] = {
      {"absent", Value(ValueType::Absent), true},
      {"one", Value(int32_t(1)), true},
      {"word true", Value("true"), true},
      {"word false as its id", Value(uint32_t(HashName("false"))), false},
      {"zero", Value(int32_t(0)), false},
      {"empty text", Value(""), false},
  };
  for (const auto& c : cases) {
    PropertyMap props = Props({{"icon", Value("red")}});
    if (!c.show.IsAbsent()) props.SetById(HashName("show"), c.show);
    TrayIcon* tray = Make(std::move(props));
    EXPECT_EQ(tray->Shown(), c.shown) << c.name;
    EXPECT_EQ(Act(tray, "isvisible"), Value(int32_t(c.shown ? 1 : 0))) << c.name;
    EXPECT_EQ(Shell(tray->CommandId()) != nullptr, c.shown) << c.name;
  }
}

TEST_F(TrayIconTest, TooltipIsCutAtAddThenSentWholeByTheSecondPhase) {
  const std::string hundred(100, 'a');
  TrayIcon* tray = Make(Props({{"icon", Value("red")}, {"tooltip", Value(hundred)}}), false);
  ASSERT_NE(Shell(), nullptr);
  EXPECT_EQ(Shell()->tip, std::u16string(63, u'a'));
  ConstructionStack stack{host_};
  CastTo<ISetup>(static_cast<IActionTarget*>(tray))->Finish(Props({{"tooltip", Value(hundred)}}), stack);
  EXPECT_EQ(Shell()->tip, std::u16string(100, u'a'));
  EXPECT_EQ(Act(tray, "settooltip", Value(std::string(200, 'b'))), Value(int32_t(1)));
  EXPECT_EQ(Shell()->tip, std::u16string(127, u'b'));
  // Control characters: line breaks and tabs stay, others become '_'; a
  // non-text counts as empty; a pair of surrogates is never cut in half.
  Act(tray, "settooltip", Value("a\r\nb\tc\x01"));
  EXPECT_EQ(Shell()->tip, u"a\r\nb\tc_");
  Act(tray, "settooltip", Value(int32_t(5)));
  EXPECT_EQ(Shell()->tip, u"");
  Act(tray, "settooltip", Value(std::string(126, 'x') + "\xf0\x9f\x98\x80"));
  EXPECT_EQ(Shell()->tip, std::u16string(126, u'x'));
}

TEST_F(TrayIconTest, ActionsAndTheirResults) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  const size_t changes = display.TrayChanges();
  EXPECT_EQ(Act(tray, "show"), Value(int32_t(1)));
  EXPECT_EQ(display.TrayChanges(), changes) << "show on a shown icon sends nothing";
  EXPECT_EQ(Act(tray, "settitle", Value("ignored")), Value(int32_t(1)));
  EXPECT_EQ(display.TrayChanges(), changes);

  // A balloon: the title loses its line breaks, tabs become four blanks.
  PropertyMap balloon = Props({{"title", Value("Line\none\tx")}, {"text", Value("Body\nmore")}});
  EXPECT_EQ(Act(tray, "showballoon", Value(balloon)), Value(int32_t(1)));
  EXPECT_EQ(Shell()->balloonTitle, u"Line_one    x");
  EXPECT_EQ(Shell()->balloonText, u"Body\nmore");
  EXPECT_EQ(Shell()->balloonTimeout, 15000u);
  EXPECT_EQ(Shell()->balloonFlags, platform::NIIF_INFO);

  EXPECT_EQ(Act(tray, "hide"), Value(int32_t(1)));
  EXPECT_EQ(Shell(), nullptr);
  EXPECT_EQ(Act(tray, "isvisible"), Value(int32_t(0)));
  EXPECT_TRUE(tray->ElementVisible()) << "isvisible reports the shown flag only";
  const size_t hidden = display.TrayChanges();
  EXPECT_EQ(Act(tray, "showballoon", Value(balloon)), Value(int32_t(0)));
  EXPECT_EQ(display.TrayChanges(), hidden);
  EXPECT_EQ(Act(tray, "show"), Value(int32_t(1)));
  ASSERT_NE(Shell(), nullptr);
  EXPECT_EQ(ShownColor(), kColors[1]);

  // Keys it does not know go to the owner, whose answer comes back.
  EXPECT_EQ(Act(tray, "somethingelse", Value(int32_t(3))), Value(int32_t(7)));
  ASSERT_EQ(hostObject_->heard.size(), 1u);
  EXPECT_EQ(hostObject_->heard[0].key, HashName("somethingelse"));
}

TEST_F(TrayIconTest, SetIconResolvesValuesAndSkipsRepeats) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  const struct {
    const char* name;
    Value icon;
    uint32_t color;
  } cases[] = {
      {"name", Value("green"), kColors[2]},
      {"id", Value(uint32_t(HashName("blue"))), kColors[3]},
      {"empty text", Value(""), kColors[0]},
      {"red again", Value("red"), kColors[1]},
      {"zero", Value(int32_t(0)), kColors[0]},
      {"unknown name", Value("nosuchicon"), kColors[0]},
      {"extension while its icon is made", Value(".txt"), kColors[4]},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Act(tray, "seticon", c.icon), Value(int32_t(1))) << c.name;
    EXPECT_EQ(ShownColor(), c.color) << c.name;
  }
  // The same value again sends nothing to the notification area.
  const size_t changes = display.TrayChanges();
  Act(tray, "seticon", Value(".txt"));
  EXPECT_EQ(display.TrayChanges(), changes);
  // Let the extension's picture arrive before the test ends.
  ASSERT_TRUE(platform::test::Eventually([] {
    RunTasks();
    return !ExtensionIcons::Process().QuestionInFlight();
  }));
}

TEST_F(TrayIconTest, AnimationShowsEachIconInTurnEvery750Ms) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  Act(tray, "seticon", Value(ValueList{Value("green"), Value("blue"), Value("red")}));
  EXPECT_EQ(ShownColor(), kColors[1]) << "the first step waits for the main loop";
  RunTasks();
  EXPECT_EQ(ShownColor(), kColors[2]);
  const uint32_t expected[] = {kColors[3], kColors[1], kColors[2], kColors[3]};
  // Each step is due a period after the previous one ran (the monotonic
  // clock moves on by a nanosecond per reading, so a step runs just past
  // the whole millisecond).
  for (uint32_t color : expected) {
    Advance(749);
    EXPECT_NE(ShownColor(), color);
    Advance(2);
    EXPECT_EQ(ShownColor(), color);
  }
  // A plain value stops the animation before it is shown.
  Act(tray, "seticon", Value("green"));
  EXPECT_FALSE(tray->Animating());
  Advance(3000);
  EXPECT_EQ(ShownColor(), kColors[2]);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 0u);
}

TEST_F(TrayIconTest, AnimationOfOneAndOfNoIcon) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  Act(tray, "seticon", Value(ValueList{Value("blue")}));
  RunTasks();
  size_t changes = display.TrayChanges();
  Advance(751);
  EXPECT_EQ(display.TrayChanges(), changes + 1) << "one icon is applied again every period";
  EXPECT_EQ(ShownColor(), kColors[3]);

  // An empty list: the first step shows blank and nothing remains.
  Act(tray, "seticon", Value(ValueList{}));
  RunTasks();
  EXPECT_EQ(ShownColor(), kColors[0]);
  EXPECT_FALSE(tray->Animating());
  EXPECT_EQ(GetApplication().TimedTaskCount(), 0u);
  changes = display.TrayChanges();
  Advance(2000);
  EXPECT_EQ(display.TrayChanges(), changes);
}

TEST_F(TrayIconTest, TeardownStopsTheAnimationDeletesTheIconAndReturnsTheId) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  Act(tray, "seticon", Value(ValueList{Value("green"), Value("blue")}));
  // Stopped before its first step, and again after a few steps.
  CastTo<ISetup>(static_cast<IActionTarget*>(tray))->Destroy(PropertyMap());
  EXPECT_EQ(Shell(), nullptr);
  EXPECT_EQ(hostObject_->unregistered, std::vector<uint32_t>{kFirstCommandId});
  EXPECT_EQ(tray->CommandId(), 0u);
  RunTasks();
  EXPECT_EQ(windows.TrayIcons().size(), 0u);

  TrayIcon* second = Make(Props({{"icon", Value("red")}}));
  Act(second, "seticon", Value(ValueList{Value("green"), Value("blue")}));
  RunTasks();
  Advance(750);
  CastTo<ISetup>(static_cast<IActionTarget*>(second))->Destroy(PropertyMap());
  EXPECT_EQ(GetApplication().TimedTaskCount(), 0u);
  EXPECT_TRUE(windows.TrayIcons().empty());
}

TEST_F(TrayIconTest, ReleasedWithoutTeardownAnAnimationStopsToo) {
  // The tree is supposed to tear a tray icon down first; when it does not,
  // the running animation must not reach the freed object.
  {
    ConstructionStack stack{host_};
    CreatedObject created = MakeObject<TrayIcon>(Props({{"icon", Value("red")}, {"show", Value(int32_t(0))}}), stack);
    auto* tray = static_cast<TrayIcon*>(CastTo<IActionTarget>(created.object.Get()));
    Act(tray, "seticon", Value(ValueList{Value("green"), Value("blue")}));
    RunTasks();
  }
  Advance(750);
  Advance(750);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 0u);
}

TEST_F(TrayIconTest, HostRoutesClicksBalloonsAndTrayRestartsIntoActions) {
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  const WindowHandle window = hostObject_->HostWindowHandle();
  const auto clicks = [&] {
    size_t n = 0;
    for (uint32_t key : hostObject_->HeardKeys()) n += key == HashName("activate");
    return n;
  };
  // Left clicks: at most one activate per 1000 ms of message time.
  driver.Advance(5000);
  driver.ClickTrayIcon(window, kFirstCommandId, 10, 10);
  ASSERT_TRUE(driver.RunUntilIdle());
  EXPECT_EQ(clicks(), 1u);
  driver.Advance(500);
  driver.ClickTrayIcon(window, kFirstCommandId, 10, 10);
  ASSERT_TRUE(driver.RunUntilIdle());
  EXPECT_EQ(clicks(), 1u);
  driver.Advance(1500);
  driver.ClickTrayIcon(window, kFirstCommandId, 10, 10);
  ASSERT_TRUE(driver.RunUntilIdle());
  EXPECT_EQ(clicks(), 2u);
  // A double click's second press and every release send nothing.
  driver.Advance(1500);
  windows.ClickTrayIcon(window, kFirstCommandId, platform::WM_LBUTTONDBLCLK, platform::POINT{1, 1});
  windows.ClickTrayIcon(window, kFirstCommandId, platform::WM_LBUTTONUP, platform::POINT{1, 1});
  ASSERT_TRUE(driver.RunUntilIdle());
  EXPECT_EQ(clicks(), 2u);

  // Right click: the window comes forward, the popup gets where and when.
  hostObject_->heard.clear();
  driver.Advance(100);
  driver.ClickTrayIcon(window, kFirstCommandId, 1234, 567, true);
  ASSERT_TRUE(driver.RunUntilIdle());
  ASSERT_EQ(hostObject_->HeardKeys(), std::vector<uint32_t>{HashName("context-popup")});
  const PropertyMap& popup = hostObject_->heard[0].argument.GetMap();
  EXPECT_EQ(popup.GetById(HashName("x")), Value(int32_t(1234)));
  EXPECT_EQ(popup.GetById(HashName("rooty")), Value(int32_t(567)));
  EXPECT_EQ(popup.GetById(HashName("button")), Value(uint32_t(1)));
  EXPECT_EQ(popup.GetById(HashName("time")).Type(), ValueType::UInt64);
  EXPECT_EQ(windows.ForegroundWindow(), window);

  // A balloon click.
  hostObject_->heard.clear();
  Act(tray, "showballoon", Value(Props({{"title", Value("t")}, {"text", Value("x")}})));
  ASSERT_TRUE(windows.ClickBalloon(window, kFirstCommandId));
  ASSERT_TRUE(driver.RunUntilIdle());
  EXPECT_EQ(hostObject_->HeardKeys(), std::vector<uint32_t>{HashName("trayballoonclicked")});

  // The area restarts: a hidden icon comes back too, as a fresh add.
  Act(tray, "hide");
  driver.RestartTray();
  ASSERT_TRUE(driver.RunUntilIdle());
  ASSERT_NE(Shell(), nullptr);
  EXPECT_EQ(ShownColor(), kColors[1]);
  EXPECT_TRUE(tray->Shown());
}

TEST_F(TrayIconTest, WithoutHostOrAreaNothingIsShownAndNothingFails) {
  // No host on the stack: no id, no window, nothing added.
  CreatedObject created = MakeObject<TrayIcon>(Props({{"icon", Value("red")}}), ConstructionStack{});
  made_.push_back(created.object);
  auto* lone = static_cast<TrayIcon*>(CastTo<IActionTarget>(created.object.Get()));
  EXPECT_FALSE(lone->Shown());
  EXPECT_EQ(lone->CommandId(), 0u);
  EXPECT_EQ(Act(lone, "show"), Value(int32_t(1)));
  EXPECT_FALSE(lone->Shown());
  EXPECT_EQ(Act(lone, "activate"), Value(ValueType::Absent));

  // No notification area: the add fails, and the next show tries again.
  display.SetTrayAvailable(false);
  TrayIcon* tray = Make(Props({{"icon", Value("red")}}));
  EXPECT_FALSE(tray->Shown());
  display.SetTrayAvailable(true);
  EXPECT_EQ(Act(tray, "show"), Value(int32_t(1)));
  EXPECT_TRUE(tray->Shown());
}

}  // namespace
}  // namespace bh
