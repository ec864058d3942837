// Edit boxes driven by messages and injected keys and clicks: the order of
// change notifications, selection, the clipboard, undo, the limit,
// read-only and password boxes, and a multi-line box with 10,000 lines.
#include "tests/winsys/controls/ControlFixture.h"

namespace bh::platform::test {
namespace {

class EditTest : public ControlFixture {
 protected:
  using D = HeadlessDriver;

  WindowHandle Edit(uint32_t style = ES_AUTOHSCROLL, const char16_t* text = u"", RECT rect = RECT{10, 10, 210, 34}) {
    const WindowHandle e = Make("e", u"Edit", WS_BORDER | style, rect, text, 3);
    windows.SetFocus(e);
    Idle();
    notes.clear();
    return e;
  }
  std::pair<uint32_t, uint32_t> Sel(WindowHandle e) {
    uint32_t start = 0;
    uint32_t end = 0;
    windows.Send(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
    return {start, end};
  }
  void Char(WindowHandle e, char16_t c) { windows.Send(e, WM_CHAR, c, 1); }
  // A pixel of a control's client area in the dialog's picture, 0xRRGGBB.
  uint32_t Pixel(WindowHandle h, int32_t x, int32_t y) {
    const BackBuffer* buffer = windows.Buffer(dialog);
    const POINT at = windows.ClientToScreen(h, POINT{x, y});
    const POINT origin = windows.ClientToScreen(dialog, POINT{0, 0});
    return buffer->pixels[size_t(at.y - origin.y) * size_t(buffer->width) + size_t(at.x - origin.x)] & 0xFFFFFF;
  }
  // The first and last columns of a client row range that differ from `background`.
  std::pair<int32_t, int32_t> InkColumns(WindowHandle h, int32_t top, int32_t bottom, uint32_t background) {
    const RECT client = windows.ClientRect(h);
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t x = 0; x < client.right; ++x) {
      for (int32_t y = top; y < bottom; ++y) {
        if (Pixel(h, x, y) == background) continue;
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
    return {first, last};
  }
  static uint32_t Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
  // ASCII texts of the tests, for messages.
  static std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }
};

TEST_F(EditTest, TypingNotifiesUpdateThenChangePerCharacter) {
  const WindowHandle e = Edit();
  std::vector<std::string> seen;
  int paintsBeforeUpdate = -1;
  int paints = 0;
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_PAINT) ++paints;
    return windows.CallProcedure(next, h, m, w, l);
  });
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_COMMAND) {
      seen.push_back(CodeName(e, HiWord(w)) + ":" + Utf8(windows.Text(e)));
      if (HiWord(w) == EN_UPDATE && paintsBeforeUpdate < 0) paintsBeforeUpdate = paints;
    }
    return std::nullopt;
  });
  const int paintsAtStart = paints;
  driver.Type(u"ab");
  Idle();
  EXPECT_EQ(seen, (std::vector<std::string>{"EN_UPDATE:a", "EN_CHANGE:a", "EN_UPDATE:ab", "EN_CHANGE:ab"}));
  EXPECT_EQ(paintsBeforeUpdate, paintsAtStart) << "EN_UPDATE comes before the box paints";
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{2, 2}));
}

TEST_F(EditTest, SetTextNotifiesOnlySingleLineBoxes) {
  const WindowHandle single = Edit();
  windows.SetText(single, u"hello");
  EXPECT_EQ(Notes(), "e EN_UPDATE\ne EN_CHANGE\n");
  EXPECT_EQ(Sel(single), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(windows.Send(single, EM_CANUNDO, 0, 0), 0);
  const WindowHandle multi = Make("m", u"Edit", ES_MULTILINE, RECT{10, 50, 210, 150});
  Idle();
  notes.clear();
  windows.SetText(multi, u"one\r\ntwo");
  EXPECT_EQ(Notes(), "");
  EXPECT_EQ(windows.Send(multi, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(windows.Text(multi), u"one\r\ntwo");
}

TEST_F(EditTest, HandlerRewritingTheTextInsideUpdateIsRespected) {
  const WindowHandle e = Edit();
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
    if (m == WM_COMMAND && HiWord(w) == EN_UPDATE && windows.Text(e) == u"x") {
      windows.SetText(e, u"upper X");
      windows.Send(e, EM_SETSEL, 7, 7);
    }
    return std::nullopt;
  });
  driver.Type(u"x");
  Idle();
  EXPECT_EQ(windows.Text(e), u"upper X");
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{7, 7}));
  driver.Type(u"y");
  Idle();
  EXPECT_EQ(windows.Text(e), u"upper Xy");
}

TEST_F(EditTest, SelectionMessages) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"hello world");
  struct Case {
    uintptr_t anchor;
    intptr_t caret;
    uint32_t start, end;
  };
  const Case cases[] = {
      {0, -1, 0, 11},    // all
      {11, 0, 0, 11},    // backwards: the caret ends at 0
      {3, 5, 3, 5},      //
      {20, 30, 11, 11},  // clamped
      {uintptr_t(-1), 0, 11, 11},  // -1 keeps the caret and drops the selection
  };
  for (const Case& c : cases) {
    windows.Send(e, EM_SETSEL, c.anchor, c.caret);
    EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{c.start, c.end})) << c.anchor << "," << c.caret;
  }
  // (length, 0): typing then goes in at 0, replacing everything selected.
  windows.Send(e, EM_SETSEL, 11, 0);
  Char(e, u'Z');
  EXPECT_EQ(windows.Text(e), u"Z");
  EXPECT_EQ(windows.Send(e, EM_GETSEL, 0, 0), MakeLParam(1, 1));
}

TEST_F(EditTest, KeysMoveExtendAndDeleteByCharactersAndWords) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"one two  three");
  struct Case {
    const char* what;
    std::function<void()> keys;
    const char16_t* text;
    uint32_t start, end;
  };
  const Case cases[] = {
      {"End", [&] { driver.Key(VK_END); }, u"one two  three", 14, 14},
      {"Ctrl+Left to the word start", [&] { driver.Key(VK_LEFT, D::kControl); }, u"one two  three", 9, 9},
      {"Ctrl+Left over spaces", [&] { driver.Key(VK_LEFT, D::kControl); }, u"one two  three", 4, 4},
      {"Shift+Ctrl+Right extends to the next word", [&] { driver.Key(VK_RIGHT, D::kControl | D::kShift); },
       u"one two  three", 4, 9},
      {"Left collapses to the start", [&] { driver.Key(VK_LEFT); }, u"one two  three", 4, 4},
      {"Shift+Home", [&] { driver.Key(VK_HOME, D::kShift); }, u"one two  three", 0, 4},
      {"Delete removes the selection", [&] { driver.Key(VK_DELETE); }, u"two  three", 0, 0},
      {"Delete one character", [&] { driver.Key(VK_DELETE); }, u"wo  three", 0, 0},
      {"Ctrl+Backspace as Ctrl+Left then Ctrl+Delete",
       [&] {
         driver.Key(VK_END);
         driver.Key(VK_LEFT, D::kControl);
         driver.Key(VK_DELETE, D::kControl);
       },
       u"wo  ", 4, 4},
      {"Backspace", [&] { driver.Key(VK_BACK); }, u"wo ", 3, 3},
      {"Ctrl+Backspace makes no character", [&] { driver.Key(VK_BACK, D::kControl); }, u"wo ", 3, 3},
      {"Right at the end stays", [&] { driver.Key(VK_RIGHT); }, u"wo ", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.keys();
    Idle();
    EXPECT_EQ(windows.Text(e), c.text);
    EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{c.start, c.end}));
  }
}

TEST_F(EditTest, GraphemeClustersMoveAndDeleteAsOne) {
  // e + combining acute, then a flag made of two regional indicators.
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"e\u0301\U0001F1EB\U0001F1F7x");
  driver.Key(VK_RIGHT);
  Idle();
  EXPECT_EQ(Sel(e).first, 2u);
  driver.Key(VK_RIGHT);
  Idle();
  EXPECT_EQ(Sel(e).first, 6u);
  driver.Key(VK_BACK);
  Idle();
  EXPECT_EQ(windows.Text(e), u"e\u0301x");
}

TEST_F(EditTest, ClipboardUndoAndRefusals) {
  struct Case {
    const char* what;
    uint32_t style;
    const char16_t* clipboardBefore;
    std::vector<char16_t> chars;  // after selecting all of "secret"
    const char16_t* text;
    const char16_t* clipboard;
  };
  const Case cases[] = {
      {"copy", 0, u"-", {1, 3}, u"secret", u"secret"},
      {"cut", 0, u"-", {1, 24}, u"", u"secret"},
      {"paste replaces the selection", 0, u"new", {1, 22}, u"new", u"new"},
      {"paste keeps the first line of a single-line box", 0, u"a\r\nb", {1, 22}, u"a", u"a\r\nb"},
      {"undo after cut", 0, u"-", {1, 24, 26}, u"secret", u"secret"},
      {"undo twice redoes", 0, u"-", {1, 24, 26, 26}, u"", u"secret"},
      {"password refuses copy", ES_PASSWORD, u"-", {1, 3}, u"secret", u"-"},
      {"password refuses cut", ES_PASSWORD, u"-", {1, 24}, u"secret", u"-"},
      {"read-only copies", ES_READONLY, u"-", {1, 3}, u"secret", u"secret"},
      {"read-only refuses cut", ES_READONLY, u"-", {1, 24}, u"secret", u"-"},
      {"read-only refuses paste and typing", ES_READONLY, u"x", {1, 22, u'q'}, u"secret", u"x"},
      {"number box refuses letters", ES_NUMBER, u"-", {1, u'a', u'7'}, u"7", u"-"},
      {"number box takes any paste", ES_NUMBER, u"abc", {1, 22}, u"abc", u"abc"},
      {"control characters are not text", 0, u"-", {2, 9, 13, 0x7F, 27}, u"secret", u"-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowHandle e = Edit(ES_AUTOHSCROLL | c.style, u"secret");
    windows.SetClipboardText(c.clipboardBefore);
    for (char16_t ch : c.chars) Char(e, ch);
    EXPECT_EQ(windows.Text(e), c.text);
    EXPECT_EQ(windows.ClipboardText(), c.clipboard);
    windows.DestroyWindow(e);
  }
}

TEST_F(EditTest, ClipboardIsTheDisplays) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"mine");
  // Another program's text pastes; a copy goes to the display, where every
  // program reads it.
  driver.SetClipboardText(u"theirs ");
  const size_t reads = display.ClipboardReads();
  windows.Send(e, EM_SETSEL, 0, 0);
  Char(e, 22);
  EXPECT_EQ(windows.Text(e), u"theirs mine");
  EXPECT_EQ(display.ClipboardReads(), reads + 1);
  windows.Send(e, EM_SETSEL, 7, 11);
  const size_t writes = display.ClipboardWrites();
  Char(e, 3);
  EXPECT_EQ(display.Clipboard(), u"mine");
  EXPECT_EQ(display.ClipboardWrites(), writes + 1);
  // The clipboard messages take the same way.
  windows.Send(e, WM_CUT, 0, 0);
  EXPECT_EQ(windows.Text(e), u"theirs ");
  EXPECT_EQ(display.ClipboardWrites(), writes + 2);
  windows.Send(e, WM_PASTE, 0, 0);
  EXPECT_EQ(windows.Text(e), u"theirs mine");
  // With nothing selected a copy leaves the clipboard alone.
  Char(e, 3);
  EXPECT_EQ(display.ClipboardWrites(), writes + 2);
  EXPECT_EQ(display.Clipboard(), u"mine");
}

TEST_F(EditTest, AlignmentAndMarginsPlaceTheText) {
  struct Case {
    const char* what;
    uint32_t style;
    uint16_t left, right;  // margins; 0xFFFF leaves the default
    // Where the ink lies: 'L' from the left margin, 'R' to the right one, 'C' centred.
    char where;
  };
  const Case cases[] = {
      {"left", 0, 0xFFFF, 0xFFFF, 'L'},
      {"right", ES_RIGHT, 0xFFFF, 0xFFFF, 'R'},
      {"centre", ES_CENTER, 0xFFFF, 0xFFFF, 'C'},
      {"left margin", 0, 30, 0, 'L'},
      {"right margin", ES_RIGHT, 0, 40, 'R'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowHandle e = Make("e", u"Edit", c.style, RECT{10, 10, 210, 34}, u"mmm");
    uintptr_t which = 0;
    if (c.left != 0xFFFF) which |= EC_LEFTMARGIN;
    if (c.right != 0xFFFF) which |= EC_RIGHTMARGIN;
    if (which) windows.Send(e, EM_SETMARGINS, which, MakeLParam(c.left, c.right));
    Idle();
    RECT format;
    windows.Send(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
    const auto margins = uintptr_t(windows.Send(e, EM_GETMARGINS, 0, 0));
    EXPECT_EQ(format.left, int32_t(LoWord(margins)));
    EXPECT_EQ(format.right, 200 - int32_t(HiWord(margins)));
    EXPECT_EQ(LoWord(margins), c.left == 0xFFFF ? 1 : c.left);
    EXPECT_EQ(HiWord(margins), c.right == 0xFFFF ? 1 : c.right);
    const auto [first, last] = InkColumns(e, format.top, format.bottom, 0xFFFFFF);
    ASSERT_GE(first, 0);
    switch (c.where) {
      case 'L': EXPECT_NEAR(first, format.left, 2); break;
      case 'R': EXPECT_NEAR(last, format.right - 1, 2); break;
      case 'C': EXPECT_NEAR((first + last) / 2, (format.left + format.right) / 2, 2); break;
    }
    // A click at the ink's start puts the caret before the text.
    ClickAt(e, first, (format.top + format.bottom) / 2);
    EXPECT_EQ(windows.Send(e, EM_GETSEL, 0, 0), 0);
    windows.DestroyWindow(e);
    driver.Advance(1000);
  }
}

TEST_F(EditTest, ColoursComeFromTheParentAndSelectionHidesWithoutFocus) {
  const ObjectHandle editBrush = graphics.CreateSolidBrush(0x00CCEEFF);
  const ObjectHandle staticBrush = graphics.CreateSolidBrush(0x00DDDDDD);
  std::vector<std::string> asked;
  On(dialog, [&](WindowHandle, uint32_t m, uintptr_t, intptr_t l) -> std::optional<intptr_t> {
    if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC) {
      asked.push_back(NameOf(WindowHandle(l)) + (m == WM_CTLCOLOREDIT ? " edit" : " static"));
      return intptr_t(m == WM_CTLCOLOREDIT ? editBrush : staticBrush);
    }
    return std::nullopt;
  });
  const WindowHandle e = Make("e", u"Edit", WS_BORDER, RECT{10, 10, 210, 34}, u"some text here");
  const WindowHandle keep = Make("k", u"Edit", WS_BORDER | ES_NOHIDESEL, RECT{10, 40, 210, 64}, u"some text here");
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* asked;
    uint32_t background;
  };
  const Case cases[] = {
      {"editable", [] {}, "e edit", 0xFFEECC},
      {"read-only by message", [&] { windows.Send(e, EM_SETREADONLY, 1, 0); }, "e static", 0xDDDDDD},
      {"editable again", [&] { windows.Send(e, EM_SETREADONLY, 0, 0); }, "e edit", 0xFFEECC},
      {"disabled", [&] { windows.EnableWindow(e, false); }, "e static", 0xDDDDDD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Idle();
    c.change();
    asked.clear();
    windows.Invalidate(e, nullptr, true);
    Idle();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), c.asked);
    EXPECT_EQ(Pixel(e, 196, 2), c.background);
  }
  EXPECT_EQ(uint32_t(windows.GetLong(e, GWL_STYLE)) & ES_READONLY, 0u);
  // Selections show in the box with the focus, and without it only with ES_NOHIDESEL.
  windows.EnableWindow(e, true);
  windows.Send(e, EM_SETSEL, 0, 4);
  windows.Send(keep, EM_SETSEL, 0, 4);
  windows.SetFocus(e);
  Idle();
  RECT format;
  windows.Send(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
  const uint32_t highlight = Rgb(windows.SystemColor(COLOR_HIGHLIGHT));
  const int32_t y = format.top + 1;
  EXPECT_EQ(Pixel(e, format.left + 1, y), highlight);
  EXPECT_EQ(Pixel(keep, format.left + 1, y), highlight);
  windows.SetFocus(dialog);
  Idle();
  EXPECT_NE(Pixel(e, format.left + 1, y), highlight);
  EXPECT_EQ(Pixel(keep, format.left + 1, y), highlight);
  graphics.DeleteObject(editBrush);
  graphics.DeleteObject(staticBrush);
}

TEST_F(EditTest, TypingIsOneUndoStepAndSetTextForgetsIt) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"x");
  driver.Key(VK_END);
  driver.Type(u"abc");
  Idle();
  EXPECT_EQ(windows.Send(e, EM_CANUNDO, 0, 0), 1);
  windows.Send(e, EM_UNDO, 0, 0);
  EXPECT_EQ(windows.Text(e), u"x");
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{1, 1}));
  // A replacement that cannot be undone clears the step.
  windows.Send(e, EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(u"yz"));
  EXPECT_EQ(windows.Text(e), u"xyz");
  EXPECT_EQ(windows.Send(e, EM_CANUNDO, 0, 0), 0);
  windows.Send(e, EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(u"!"));
  EXPECT_EQ(windows.Send(e, EM_CANUNDO, 0, 0), 1);
  windows.SetText(e, u"fresh");
  EXPECT_EQ(windows.Send(e, EM_CANUNDO, 0, 0), 0);
}

TEST_F(EditTest, LimitRefusesWithMaxTextAndLeavesSetTextAlone) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"");
  windows.Send(e, EM_LIMITTEXT, 3, 0);
  driver.Type(u"abcd");
  Idle();
  EXPECT_EQ(windows.Text(e), u"abc");
  EXPECT_EQ(Notes(), "e EN_UPDATE\ne EN_CHANGE\ne EN_UPDATE\ne EN_CHANGE\ne EN_UPDATE\ne EN_CHANGE\ne EN_MAXTEXT\n");
  // A paste that does not fit goes in not at all.
  windows.Send(e, EM_SETSEL, 1, 2);
  windows.SetClipboardText(u"xy");
  Char(e, 22);
  EXPECT_EQ(windows.Text(e), u"abc");
  EXPECT_EQ(Notes(), "e EN_MAXTEXT\n");
  // Replacing within the limit works; WM_SETTEXT is not limited.
  windows.SetClipboardText(u"x");
  Char(e, 22);
  EXPECT_EQ(windows.Text(e), u"axc");
  windows.SetText(e, u"longer than three");
  EXPECT_EQ(windows.Text(e), u"longer than three");
  EXPECT_EQ(windows.Send(e, EM_GETLIMITTEXT, 0, 0), 3);
}

TEST_F(EditTest, ProcedureInFrontAnsweringACharacterKeepsItFromTheBox) {
  const WindowHandle e = Edit(ES_MULTILINE | ES_WANTRETURN, u"", RECT{10, 10, 210, 110});
  windows.AddProcedureHook(e, [&](WindowHandle h, uint32_t m, uintptr_t w, intptr_t l, intptr_t next) {
    if (m == WM_CHAR && w == 13) return intptr_t(-2);
    return windows.CallProcedure(next, h, m, w, l);
  });
  driver.Type(u"a");
  driver.Key(VK_RETURN);
  driver.Type(u"b");
  Idle();
  EXPECT_EQ(windows.Text(e), u"ab");
  // Ctrl+Enter makes a line feed character, which breaks the line.
  driver.Key(VK_RETURN, D::kControl);
  Idle();
  EXPECT_EQ(windows.Text(e), u"ab\r\n");
}

TEST_F(EditTest, MultiLineCharactersBreakLinesAndInsertTabs) {
  const WindowHandle plain = Edit(ES_MULTILINE, u"", RECT{10, 10, 210, 110});
  for (char16_t c : {u'a', u'\r', u'\t', u'\n', u'b'}) Char(plain, c);
  EXPECT_EQ(windows.Text(plain), u"a\t\r\nb") << "Return without ES_WANTRETURN is left to the dialog";
  EXPECT_EQ(windows.Send(plain, EM_GETLINECOUNT, 0, 0), 2);
  // Backspace after a line break removes CR and LF together.
  Char(plain, 8);
  Char(plain, 8);
  EXPECT_EQ(windows.Text(plain), u"a\t");
}

TEST_F(EditTest, MultiLineWithoutHorizontalScrollingWrapsAtSpaces) {
  const WindowHandle e = Edit(ES_MULTILINE, u"", RECT{10, 10, 110, 200});
  const std::u16string text = u"alpha beta gamma delta epsilon zeta eta theta\r\nshort";
  windows.SetText(e, text);
  const intptr_t lines = windows.Send(e, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(lines, 3) << "visual lines";
  EXPECT_EQ(windows.Text(e), text) << "wrapping changes no text";
  // Every visual line starts a word, and the last is the hard line.
  for (intptr_t line = 1; line < lines; ++line) {
    const auto start = size_t(windows.Send(e, EM_LINEINDEX, uintptr_t(line), 0));
    EXPECT_NE(text[start], u' ');
    EXPECT_EQ(text[start - 1], start >= 2 && text[start - 2] == u'\r' ? u'\n' : u' ');
  }
  EXPECT_EQ(windows.Send(e, EM_LINEINDEX, uintptr_t(lines - 1), 0), intptr_t(text.size() - 5));
  // Down from the start walks the visual lines.
  windows.Send(e, EM_SETSEL, 0, 0);
  driver.Key(VK_DOWN);
  Idle();
  EXPECT_EQ(Sel(e).first, uint32_t(windows.Send(e, EM_LINEINDEX, 1, 0)));
  // A wider box needs fewer lines; a word longer than the line breaks.
  windows.MoveWindow(e, 10, 10, 400, 190, true);
  EXPECT_EQ(windows.Send(e, EM_GETLINECOUNT, 0, 0), 2);
  windows.MoveWindow(e, 10, 10, 40, 190, true);
  windows.SetText(e, u"unbreakablewordthatislong");
  EXPECT_GT(windows.Send(e, EM_GETLINECOUNT, 0, 0), 2);
  // With ES_AUTOHSCROLL the same text stays on its lines.
  const WindowHandle wide = Make("w", u"Edit", ES_MULTILINE | ES_AUTOHSCROLL, RECT{10, 210, 110, 300}, text.c_str());
  EXPECT_EQ(windows.Send(wide, EM_GETLINECOUNT, 0, 0), 2);
}

TEST_F(EditTest, TenThousandLinesScrollAndSelect) {
  std::u16string text;
  for (int i = 0; i < 10000; ++i) {
    if (i) text += u"\r\n";
    text += u"line " + std::u16string(1, char16_t(u'0' + i % 10)) + u" of the long text";
  }
  const WindowHandle e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, u"", RECT{10, 10, 310, 210});
  windows.SetText(e, text);
  EXPECT_EQ(windows.Send(e, EM_GETLINECOUNT, 0, 0), 10000);
  EXPECT_EQ(windows.Send(e, EM_LINEINDEX, 9999, 0), intptr_t(text.size() - 23));
  EXPECT_EQ(windows.Send(e, EM_LINEINDEX, 10000, 0), -1);
  EXPECT_EQ(windows.Send(e, EM_LINEFROMCHAR, text.size(), 0), 9999);
  EXPECT_EQ(windows.Send(e, EM_LINELENGTH, 100 * 25, 0), 23);

  // Ctrl+End goes to the end and scrolls it into view, with EN_VSCROLL.
  driver.Key(VK_END, D::kControl);
  Idle();
  const intptr_t first = windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0);
  RECT format;
  windows.Send(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
  TEXTMETRICW tm;
  const ObjectHandle dc = graphics.GetDC(e);
  graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
  graphics.GetTextMetrics(dc, tm);
  graphics.ReleaseDC(e, dc);
  const intptr_t visible = format.Height() / tm.tmHeight;
  EXPECT_EQ(first, 10000 - visible);
  EXPECT_EQ(Notes(), "e EN_VSCROLL\n");

  // Shift+Ctrl+Home selects everything; EM_GETSEL's halves are 16 bits.
  driver.Key(VK_HOME, D::kControl | D::kShift);
  Idle();
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{0, uint32_t(text.size())}));
  EXPECT_EQ(uintptr_t(windows.Send(e, EM_GETSEL, 0, 0)), uintptr_t(text.size() & 0xFFFF) << 16);
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  // A click on the third visible row at its start puts the caret there;
  // Shift+Down twice extends by two lines in the same column.
  windows.Send(e, WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, 5000), 0);
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 5000);
  ClickAt(e, format.left, format.top + 2 * tm.tmHeight + tm.tmHeight / 2);
  const uint32_t lineStart = uint32_t(windows.Send(e, EM_LINEINDEX, 5002, 0));
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{lineStart, lineStart}));
  driver.Key(VK_END);
  driver.Key(VK_DOWN, D::kShift);
  driver.Key(VK_DOWN, D::kShift);
  Idle();
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{lineStart + 23, lineStart + 23 + 2 * 25}));

  // Dragging down past the bottom selects and scrolls with the capture held.
  const POINT from = windows.ClientToScreen(e, POINT{format.left, format.top + 1});
  driver.MovePointer(from.x, from.y);
  driver.Press();
  driver.MovePointer(from.x + 40, from.y + 400);
  Idle();
  EXPECT_EQ(windows.Capture(), e);
  driver.Release();
  Idle();
  EXPECT_EQ(windows.Capture(), 0u);
  const auto [start, end] = Sel(e);
  EXPECT_EQ(start, uint32_t(windows.Send(e, EM_LINEINDEX, 5000, 0)));
  EXPECT_GT(end, uint32_t(windows.Send(e, EM_LINEINDEX, 5000 + visible - 1, 0)));
  EXPECT_GT(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 5000);

  // The wheel scrolls three lines a notch.
  windows.Send(e, WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, 100), 0);
  const POINT middle = windows.ClientToScreen(e, POINT{50, 50});
  driver.Wheel(middle.x, middle.y, -2);
  Idle();
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 106);
}

TEST_F(EditTest, VerticalBarFollowsTheTextAndScrollsTheBox) {
  // 70,000 lines: thumb positions no longer fit the message's 16 bits.
  std::u16string text;
  for (int i = 0; i < 70000; ++i) text += u"row\r\n";
  const WindowHandle e = Edit(ES_MULTILINE | ES_AUTOHSCROLL | WS_VSCROLL, u"", RECT{10, 10, 210, 210});
  auto bar = [&] {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    windows.GetScrollInfo(e, SB_VERT, info);
    EXPECT_EQ(info.nPos, windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0)) << "bar and box agree";
    return std::to_string(info.nMin) + ".." + std::to_string(info.nMax) + " page " + std::to_string(info.nPage) +
           " at " + std::to_string(info.nPos);
  };
  // A short text keeps the bar, disabled.
  windows.SetText(e, u"one\r\ntwo");
  EXPECT_NE(uint32_t(windows.GetLong(e, GWL_STYLE)) & WS_VSCROLL, 0u);
  EXPECT_FALSE(windows.ScrollBarRect(e, SB_VERT).Empty());
  windows.SetText(e, text);
  SCROLLINFO info;
  info.fMask = SIF_PAGE;
  windows.GetScrollInfo(e, SB_VERT, info);
  const auto visible = int32_t(info.nPage);
  ASSERT_GT(visible, 3);
  EXPECT_EQ(bar(), "0..70000 page " + std::to_string(visible) + " at 0");
  notes.clear();

  struct Step {
    uint16_t code;
    uint16_t pos;
    int32_t first;
    const char* notes;
  };
  const int32_t last = 70001 - visible;
  const Step steps[] = {
      {SB_LINEUP, 0, 0, ""},  // already at the top: nothing moves
      {SB_LINEDOWN, 0, 1, "e EN_VSCROLL\n"},
      {SB_PAGEDOWN, 0, 1 + visible, "e EN_VSCROLL\n"},
      {SB_PAGEUP, 0, 1, "e EN_VSCROLL\n"},
      {SB_THUMBPOSITION, 500, 500, "e EN_VSCROLL\n"},
      {SB_BOTTOM, 0, last, "e EN_VSCROLL\n"},
      {SB_LINEDOWN, 0, last, ""},
      {SB_TOP, 0, 0, "e EN_VSCROLL\n"},
      {SB_ENDSCROLL, 0, 0, ""},
  };
  for (const Step& step : steps) {
    windows.Send(e, WM_VSCROLL, MakeWParam(step.code, step.pos), 0);
    EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), step.first) << "code " << step.code;
    EXPECT_EQ(Notes(), step.notes) << "code " << step.code;
    bar();
  }

  // The caret keeps the bar in step.
  driver.Key(VK_END, D::kControl);
  Idle();
  EXPECT_EQ(bar(), "0..70000 page " + std::to_string(visible) + " at " + std::to_string(last));
  notes.clear();

  // The mouse on the bar: the up arrow, then the thumb dragged to the top
  // and back to the bottom, where the full position counts, not 16 bits.
  const RECT r = windows.ScrollBarRect(e, SB_VERT);
  const RECT frame = windows.WindowRect(e);
  const int32_t x = frame.left + r.left + 8;
  driver.Click(x, frame.top + r.top + 5);
  Idle();
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), last - 1);
  EXPECT_EQ(Notes(), "e EN_VSCROLL\n");
  driver.MovePointer(x, frame.top + r.bottom - 17 - 4);
  driver.Press();
  driver.MovePointer(x, frame.top + r.top);
  Idle();
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "tracking scrolls";
  driver.MovePointer(x, frame.top + r.bottom);
  driver.Release();
  Idle();
  EXPECT_EQ(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), last);
  EXPECT_EQ(bar(), "0..70000 page " + std::to_string(visible) + " at " + std::to_string(last));
}

TEST_F(EditTest, HorizontalBarAndBarsAddedLater) {
  const std::u16string wide(200, u'w');
  const WindowHandle e =
      Edit(ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL, (u"short\r\n" + wide).c_str(), RECT{10, 10, 210, 110});
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  windows.GetScrollInfo(e, SB_HORZ, info);
  RECT format;
  windows.Send(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
  EXPECT_EQ(info.nMin, 0);
  EXPECT_GT(info.nMax, 1000) << "the widest line sets the range";
  EXPECT_EQ(int32_t(info.nPage), format.Width());
  EXPECT_EQ(info.nPos, 0);
  const int32_t last = info.nMax + 1 - int32_t(info.nPage);

  windows.Send(e, WM_HSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(Notes(), "e EN_HSCROLL\n");
  const int32_t step = windows.GetScrollPos(e, SB_HORZ);
  EXPECT_GT(step, 0);
  windows.Send(e, WM_HSCROLL, MakeWParam(SB_PAGEDOWN, 0), 0);
  EXPECT_EQ(windows.GetScrollPos(e, SB_HORZ), step + format.Width());
  windows.Send(e, WM_HSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(windows.GetScrollPos(e, SB_HORZ), last);
  windows.Send(e, WM_HSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  windows.Send(e, WM_HSCROLL, MakeWParam(SB_TOP, 0), 0);
  EXPECT_EQ(Notes(), "e EN_HSCROLL\ne EN_HSCROLL\ne EN_HSCROLL\n");
  EXPECT_EQ(windows.GetScrollPos(e, SB_HORZ), 0);
  // Scrolled text: a click at the left edge lands further right in the line.
  windows.Send(e, WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, uint16_t(last)), 0);
  ClickAt(e, format.left + 1, format.top + 20);
  uint32_t start = 0;
  windows.Send(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), 0);
  EXPECT_GT(start, 7u + 100u);

  // Without a bar in its style the box adds none; once one is shown, the
  // box keeps it in step.
  const WindowHandle plain = Make("p", u"Edit", ES_MULTILINE | ES_AUTOHSCROLL, RECT{10, 120, 210, 200});
  std::u16string lines;
  for (int i = 0; i < 50; ++i) lines += u"x\r\n";
  windows.SetText(plain, lines);
  EXPECT_EQ(uint32_t(windows.GetLong(plain, GWL_STYLE)) & WS_VSCROLL, 0u);
  windows.ShowScrollBar(plain, SB_VERT, true);
  windows.Send(plain, WM_VSCROLL, MakeWParam(SB_PAGEDOWN, 0), 0);
  const intptr_t first = windows.Send(plain, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(first, 0);
  EXPECT_EQ(windows.GetScrollPos(plain, SB_VERT), first);
  info.fMask = SIF_RANGE;
  windows.GetScrollInfo(plain, SB_VERT, info);
  EXPECT_EQ(info.nMax, 50);
}

TEST_F(EditTest, TenMillionUnitsSetAndAppend) {
  const WindowHandle e =
      Edit(ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_VSCROLL, u"", RECT{10, 10, 310, 210});
  windows.Send(e, EM_LIMITTEXT, 0, 0);
  std::u16string text;
  const std::u16string line = u"012345678901234567890123456789012345678901234567\r\n";  // 50 units
  for (int i = 0; i < 200000; ++i) text += line;
  windows.SetText(e, text);
  EXPECT_EQ(windows.Send(e, WM_GETTEXTLENGTH, 0, 0), 10000000);
  EXPECT_EQ(windows.Send(e, EM_GETLINECOUNT, 0, 0), 200001);
  // Appending as a log view does: caret to the end, replace the selection.
  windows.Send(e, EM_SETSEL, 10000000, 10000000);
  windows.Send(e, EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(u"tail"));
  windows.Send(e, EM_SCROLLCARET, 0, 0);
  Idle();
  EXPECT_EQ(windows.Send(e, EM_GETLINECOUNT, 0, 0), 200001);
  EXPECT_GT(windows.Send(e, EM_GETFIRSTVISIBLELINE, 0, 0), 199980);
  EXPECT_EQ(windows.Send(e, EM_LINELENGTH, 10000000, 0), 4);
}

TEST_F(EditTest, ClickAndDoubleClickPlaceTheCaretAndSelectAWord) {
  const WindowHandle e = Edit(ES_AUTOHSCROLL, u"alpha beta gamma");
  RECT format;
  windows.Send(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&format));
  const ObjectHandle dc = graphics.GetDC(e);
  graphics.SelectObject(dc, graphics.GetStockObject(DEFAULT_GUI_FONT));
  SIZE upTo;
  graphics.GetTextExtentPoint(dc, u"alpha be", upTo);
  graphics.ReleaseDC(e, dc);
  const int32_t y = format.top + 2;
  ClickAt(e, format.left + upTo.cx + 1, y);
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{8, 8}));
  ClickAt(e, format.left + upTo.cx + 1, y);
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{6, 10}));
  driver.Advance(1000);
  ClickAt(e, format.right - 2, y);
  EXPECT_EQ(Sel(e), (std::pair<uint32_t, uint32_t>{16, 16})) << "past the end";
}

}  // namespace
}  // namespace bh::platform::test
