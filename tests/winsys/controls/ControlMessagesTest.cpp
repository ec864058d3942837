// Messages the toolkit sends its controls beyond their own: its private
// numbers, which must change nothing in a control that has no such message,
// and key-downs it sends while the user holds a modifier.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class ControlMessagesTest : public ControlFixture {
 protected:
  // What can be asked of a control of each kind, as one line.
  std::string StateOf(WindowHandle h) {
    const std::u16string cls = windows.ClassName(h);
    std::string out = std::string(cls.begin(), cls.end()) + " style " + std::to_string(windows.GetLong(h, GWL_STYLE));
    const std::u16string text = windows.Text(h);
    out += " text '" + std::string(text.begin(), text.end()) + "'";
    auto ask = [&](const char* what, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
      out += std::string(" ") + what + " " + std::to_string(windows.Send(h, message, wParam, lParam));
    };
    if (cls == u"Button") {
      ask("check", BM_GETCHECK);
      ask("state", BM_GETSTATE);
    } else if (cls == u"Edit") {
      ask("sel", EM_GETSEL);
      ask("undo", EM_CANUNDO);
      ask("limit", EM_GETLIMITTEXT);
      ask("margins", EM_GETMARGINS);
    } else if (cls == u"ComboBox") {
      ask("count", CB_GETCOUNT);
      ask("sel", CB_GETCURSEL);
      ask("dropped", CB_GETDROPPEDSTATE);
      ask("field", CB_GETITEMHEIGHT, uintptr_t(-1));
    } else if (cls == u"msctls_updown32") {
      ask("pos", UDM_GETPOS32);
      ask("range", UDM_GETRANGE);
    } else if (cls == u"msctls_trackbar32") {
      ask("pos", TBM_GETPOS);
      ask("min", TBM_GETRANGEMIN);
      ask("max", TBM_GETRANGEMAX);
      ask("page", TBM_GETPAGESIZE);
    } else if (cls == u"msctls_progress32") {
      ask("pos", PBM_GETPOS);
    }
    return out;
  }
};

TEST_F(ControlMessagesTest, PrivateNumbersOfTheToolkitChangeNothing) {
  const WindowHandle check = Make("check", u"Button", BS_AUTOCHECKBOX, RECT{10, 10, 110, 30}, u"Log", 1);
  windows.Send(check, BM_SETCHECK, BST_CHECKED, 0);
  const WindowHandle label = Make("label", u"Static", 0, RECT{10, 40, 110, 60}, u"Name", 2);
  const WindowHandle edit = Make("edit", u"Edit", WS_BORDER | ES_AUTOHSCROLL, RECT{10, 70, 110, 94}, u"text", 3);
  windows.Send(edit, EM_SETSEL, 1, 3);
  const WindowHandle combo =
      Make("combo", u"ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS, RECT{10, 100, 110, 200}, u"", 4);
  windows.Send(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"one"));
  windows.Send(combo, CB_SETCURSEL, 0, 0);
  const WindowHandle spin = Make("spin", u"msctls_updown32", 0, RECT{120, 10, 136, 34}, u"", 5);
  windows.Send(spin, UDM_SETRANGE32, 0, 50);
  windows.Send(spin, UDM_SETPOS32, 0, 7);
  const WindowHandle track = Make("track", u"msctls_trackbar32", 0, RECT{120, 40, 300, 70}, u"", 6);
  windows.Send(track, TBM_SETPOS, 1, 30);
  const WindowHandle progress = Make("progress", u"msctls_progress32", 0, RECT{120, 80, 300, 100}, u"", 7);
  windows.Send(progress, PBM_SETPOS, 40, 0);
  windows.SetFocus(edit);
  Idle();
  notes.clear();

  // WM_USER + 15 goes to every control; the others to controls that have
  // no message of that number (a trackbar and a progress bar have +3 to +10).
  struct Case {
    WindowHandle window;
    std::vector<uint32_t> messages;
  };
  const std::vector<uint32_t> all = {WM_USER + 2, WM_USER + 3, WM_USER + 6, WM_USER + 8, WM_USER + 9,
                                     WM_USER + 10, WM_USER + 15, WM_USER + 19, 2014};
  const Case cases[] = {
      {check, all}, {label, all}, {edit, all}, {combo, all}, {spin, all},
      {track, {WM_USER + 15, 2014}}, {progress, {WM_USER + 15, 2014}},
  };
  for (const Case& c : cases) {
    const std::string before = StateOf(c.window);
    SCOPED_TRACE(before);
    for (uint32_t message : c.messages) {
      const intptr_t result = windows.Send(c.window, message, 0, 0);
      // Where +15 is a query of the control's own, it answers one.
      const bool query = message == WM_USER + 15 && c.window == progress;
      if (!query) {
        EXPECT_EQ(result, 0) << message;
      }
      Idle();
      EXPECT_EQ(StateOf(c.window), before) << message;
      EXPECT_EQ(Notes(), "") << message;
    }
  }
  EXPECT_EQ(windows.Focus(), edit);
}

TEST_F(ControlMessagesTest, KeyDownsSentWhileCtrlIsHeldDeleteTheWordBefore) {
  // A procedure in front of the box turns Ctrl+Backspace into sent
  // Ctrl+Left and Ctrl+Delete key-downs and drops the DEL character after it.
  const WindowHandle e = Make("e", u"Edit", WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 210, 34}, u"one two three", 3);
  windows.SetFocus(e);
  windows.Send(e, EM_SETSEL, 13, 13);
  Idle();
  notes.clear();
  std::vector<uintptr_t> charsReachingTheBox;
  bool dropDelete = false;
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_KEYDOWN && w == VK_BACK && windows.KeyState(VK_CONTROL) < 0 && windows.KeyState(VK_SHIFT) >= 0) {
      windows.Send(h, WM_KEYDOWN, VK_LEFT, 0);
      windows.Send(h, WM_KEYDOWN, VK_DELETE, 0);
      dropDelete = true;
      return intptr_t(-2);
    }
    if (m == WM_CHAR && w == 0x7F && dropDelete) {
      dropDelete = false;
      return intptr_t(-2);
    }
    if (m == WM_CHAR) charsReachingTheBox.push_back(w);
    return windows.CallProcedure(next, h, m, w, l);
  });
  driver.Key(VK_BACK, HeadlessDriver::kControl);
  Idle();
  EXPECT_EQ(windows.Text(e), u"one two ");
  EXPECT_EQ(windows.Send(e, EM_GETSEL, 0, 0), MakeLParam(8, 8));
  EXPECT_EQ(Notes(), "e EN_UPDATE\ne EN_CHANGE\n");
  EXPECT_TRUE(charsReachingTheBox.empty());
  EXPECT_GE(windows.KeyState(VK_LEFT), 0) << "sent keys leave the key state alone";
  EXPECT_GE(windows.KeyState(VK_DELETE), 0);
  // Again: the next word goes, and the box can undo it.
  driver.Key(VK_BACK, HeadlessDriver::kControl);
  Idle();
  EXPECT_EQ(windows.Text(e), u"one ");
  windows.Send(e, EM_UNDO, 0, 0);
  EXPECT_EQ(windows.Text(e), u"one two ");
}

}  // namespace
}  // namespace bh::platform::test
