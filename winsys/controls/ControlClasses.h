#pragma once
// The control classes behind ControlLibrary (private to the library).
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsys/controls/Controls.h"

namespace bh::platform {

class ButtonControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  uint32_t Kind() const { return Style() & BS_TYPEMASK; }
  bool IsRadio() const { return Kind() == BS_RADIOBUTTON || Kind() == BS_AUTORADIOBUTTON; }
  bool IsCheck() const {
    const uint32_t kind = Kind();
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
  }
  // What a completed press does: toggles or checks, then BN_CLICKED.
  void Click();
  void UncheckGroupSiblings();
  void Paint();
  void PaintOwnerDrawn(ObjectHandle dc, const RECT& client);

  uintptr_t check_ = BST_UNCHECKED;
  bool pushed_ = false;
  bool mouseDown_ = false;
  bool spaceDown_ = false;
  bool focused_ = false;
};

class StaticControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void Paint();
};

class UpDownControl final : public Control {
 public:
  using Control::Control;
  ~UpDownControl() override;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  // One step up (+1) or down (-1) as the user asks it: UDN_DELTAPOS, then
  // the position, the buddy's text and the scroll message.
  void Step(int direction);
  void SetBuddy(WindowHandle buddy);
  void ReadBuddy();
  void WriteBuddy();
  void Align();
  int32_t Clamp(int64_t pos) const;
  bool Horizontal() const { return (Style() & UDS_HORZ) != 0; }
  void Paint();

  int32_t min_ = 100;
  int32_t max_ = 0;
  int32_t pos_ = 0;
  WindowHandle buddy_ = 0;
  intptr_t buddyHook_ = 0;
  // The arrow held by the mouse: +1, -1 or 0.
  int held_ = 0;
  bool repeating_ = false;
};

class TrackbarControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  bool Vertical() const { return (Style() & TBS_VERT) != 0; }
  RECT ChannelRect() const;
  RECT ThumbRect() const;
  int32_t PosFromPoint(POINT p) const;
  // Moves to `pos` (clamped) and tells the parent with `code`.
  void MoveBy(int32_t pos, uint16_t code);
  void Scroll(uint16_t code, int32_t pos);
  void NotifyCode(uint32_t code);
  void Paint();

  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t pos_ = 0;
  int32_t page_ = 20;
  int32_t line_ = 1;
  int32_t ticFrequency_ = 1;
  bool dragging_ = false;
  int32_t grabOffset_ = 0;
};

class ComboListControl;

// A combo box with a drop-down list: the window is the field, the list a
// popup ("ComboLBox") below it while dropped.
class ComboControl final : public Control {
 public:
  using Control::Control;
  ~ComboControl() override;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // For the popup list.
  struct Item {
    std::u16string text;
    uintptr_t data = 0;
  };
  const std::vector<Item>& Items() const { return items_; }
  int32_t ItemHeight() const { return itemHeight_; }
  bool OwnerDrawn() const { return (Style() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
  bool HasStrings() const { return !OwnerDrawn() || (Style() & CBS_HASSTRINGS); }
  void DrawItem(ObjectHandle dc, int index, const RECT& rect, bool selected, bool field);
  // The list picked `index` (-1: cancelled).
  void CloseUp(int index);
  // Scrolls the open list so `top` is its first row, within its items.
  void ScrollListTo(int top);
  // Scrolls the open list as little as needed to show the hot item.
  void ShowHot();
  int hot_ = -1;
  int top_ = 0;  // the first row the open list shows
  int listRows_ = 0;

 private:
  void DropDown();
  void SelectByUser(int index);
  // CBS_DROPDOWN: the field is an edit box, a child of the box.
  bool HasEditField() const { return (Style() & CBS_DROPDOWNLIST) == CBS_DROPDOWN; }
  void MakeEditField();
  // Where the field's edit box goes (client coordinates) and where the
  // list of `rows` rows goes (screen coordinates).
  RECT EditFieldRect() const;
  RECT ListRect(int rows) const;
  // Puts the edit box and an open list where the box's size and place want them.
  void Layout();
  // Puts the text of item `index` into the edit field, selected.
  void ShowInEditField(int index);
  void Measure();
  void Paint();

  std::vector<Item> items_;
  int selected_ = -1;
  int32_t itemHeight_ = 0;
  int32_t fieldHeight_ = 0;
  int minVisible_ = 30;
  WindowHandle list_ = 0;
  WindowHandle edit_ = 0;
  // The box itself is writing the edit field: its notifications are not the user's.
  bool writingEdit_ = false;
};

class ComboListControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  ComboControl* Combo() const;
  int IndexAt(POINT p) const;
  void Paint();

  WindowHandle combo_ = 0;
  // A button release picks only after the pointer was in the list, so the
  // release of the click that opened it does not.
  bool armed_ = false;
};

// The program's own message box: the text above a row of buttons, in a
// captioned window centred on its owner. The create parameter is a
// MessageBoxRequest; the pressed button's id is written there.
struct MessageBoxRequest {
  std::u16string text;
  uint32_t type = 0;
  int32_t answer = 0;  // 0 until a button is chosen
};

class MessageBoxControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void Build();
  void Answer(int32_t id);
  // The button Escape and the close box choose; 0 when none may.
  int32_t CancelId() const;

  MessageBoxRequest* request_ = nullptr;
  std::vector<int32_t> ids_;
  WindowHandle text_ = 0;
};

// A notification-area popup: an icon's balloon (title and text, shown at
// once until its time-out or a click, which reports the click) or its
// tooltip (shown after the hover delay for 5 seconds). It sits next to the
// icon, above it when the icon is in the lower half of the screen.
class TrayPopupControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  void Layout();
  void Paint();
  void Close();

  WindowSystem::TrayPopup popup_;
  RECT titleRect_;
  RECT textRect_;
};

// A tooltip: tools are areas of windows; relayed mouse messages start the
// delay, and the tip shows below the pointer until it times out, the
// pointer leaves the tool, a button is pressed or the window turns inactive.
class TooltipControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Tool {
    uint32_t flags = 0;
    WindowHandle window = 0;
    uintptr_t id = 0;
    RECT rect;
    std::u16string text;
    bool callback = false;
    intptr_t lParam = 0;
  };
  int FindTool(WindowHandle window, uintptr_t id) const;
  // The tool under a point of `window`'s client area, or -1.
  int HitTool(WindowHandle window, POINT client) const;
  void Relay(const Message& message);
  // Hooks the windows of TTF_SUBCLASS tools, and unhooks those left.
  void UpdateWatchedWindows();
  void Show();
  void Pop();
  std::u16string TextOf(const Tool& tool);
  void Layout();
  void Paint();

  std::vector<Tool> tools_;
  int current_ = -1;  // the tool under the pointer
  bool shown_ = false;
  bool active_ = true;
  POINT pointer_;
  uint32_t initialMs_ = 500;
  uint32_t autoPopMs_ = 5000;
  int32_t maxWidth_ = -1;
  std::u16string shownText_;
  // Windows hooked for TTF_SUBCLASS tools, with their hook.
  std::map<WindowHandle, intptr_t> watched_;
};

// A popup menu of commands ("#32768"): rows of text with a mnemonic after
// '&', grey when disabled, and separators. It opens at a screen point
// without taking the focus or the activation; while it is open it holds the
// mouse and takes every key meant for the window that has the focus, as a
// menu's own loop would. It closes on a pick, which it reports once it is
// gone, on Escape, Alt, a press outside it, or when that window loses the
// focus or goes away (the menu is owned by it).
class PopupMenuControl final : public Control {
 public:
  using Control::Control;
  struct Item {
    uint32_t id = 0;  // 0: a separator
    std::u16string text;
    bool enabled = true;
  };
  using Chooser = std::function<void(uint32_t id)>;
  // Opens a menu for `keyWindow`, which must have the focus; the chooser
  // hears of a pick. Returns the menu's window, 0 on failure.
  static WindowHandle Open(ControlLibrary& library, WindowHandle keyWindow, POINT screen, std::vector<Item> items,
                           Chooser chooser);
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const std::vector<Item>& Items() const { return items_; }
  // The highlighted row, -1 for none.
  int Hot() const { return hot_; }
  // A row's rectangle in client coordinates.
  RECT ItemRect(int index) const;

  // Where the rows lie, in client coordinates: a raised frame of 3, rows of
  // the font's height + 6, separators of 9; a 20-pixel column each side
  // of the text.
  static constexpr int32_t kFrame = 3;
  static constexpr int32_t kSeparatorHeight = 9;
  static constexpr int32_t kSideColumn = 20;
  static int32_t RowHeight(int32_t fontHeight) { return fontHeight + 6; }

 private:
  // Who gets the keys of the focus window while the menu is open.
  struct KeyRoute {
    WindowHandle menu = 0;
    WindowHandle keyWindow = 0;
    intptr_t hook = 0;
    bool open = true;
    // The menu is handling a key the hook handed it.
    bool inKey = false;
    // A key-down closed the menu: its character, queued next, is the menu's.
    bool eatChar = false;
  };
  struct Setup {
    std::vector<Item> items;
    Chooser chooser;
    std::shared_ptr<KeyRoute> route;
  };
  static bool IsKeyboardMessage(uint32_t message);
  int ItemAt(POINT client) const;
  int32_t ItemHeight(int index) const;
  void SetHot(int index);
  // Moves the highlight by `step` rows, skipping separators, around the ends.
  void MoveHot(int step);
  intptr_t OnKey(uint32_t message, uintptr_t wParam);
  // Closes the menu; a non-zero id goes to the chooser after that.
  void Finish(uint32_t id);
  void Paint();

  std::vector<Item> items_;
  Chooser chooser_;
  std::shared_ptr<KeyRoute> route_;
  int hot_ = -1;
  int32_t rowHeight_ = 0;
  bool finished_ = false;
};

class EditControl final : public Control {
 public:
  using Control::Control;
  ~EditControl() override;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Undo {
    bool valid = false;
    size_t at = 0;
    std::u16string removed;
    size_t insertedLength = 0;
    // Typing extends the last insertion instead of starting a new step.
    bool typing = false;
  };
  struct Metrics {
    int32_t lineHeight = 16;
    int32_t ascent = 12;
  };

  bool Multiline() const { return (Style() & ES_MULTILINE) != 0; }
  size_t SelStart() const { return std::min(anchor_, caret_); }
  size_t SelEnd() const { return std::max(anchor_, caret_); }
  intptr_t OnChar(char16_t c);
  intptr_t OnKeyDown(uint32_t key);
  // Replaces the selection by `text` as the user does: checks read-only,
  // the limit and the undo step, then notifies. False when refused.
  bool ReplaceByUser(size_t from, size_t to, std::u16string_view text, bool undoable, bool typing,
                     bool checkReadOnly = true);
  // Replaces [from, to) and leaves the caret after the new text.
  void ReplaceRange(size_t from, size_t to, std::u16string_view text, bool undoable, bool typing);
  // EN_UPDATE, repaint, EN_CHANGE. False when the control died.
  bool NotifyChanged();
  void SetText(std::u16string_view text);
  void SetSelection(size_t anchor, size_t caret);
  void Copy();
  void Cut();
  void Paste();
  void DoUndo();
  // The built-in menu of an unhandled right click (WM_CONTEXTMENU).
  void OpenContextMenu(intptr_t lParam);
  void MoveCaret(size_t to, bool extend);
  size_t PreviousStop(size_t at) const;
  size_t NextStop(size_t at) const;
  size_t PreviousWord(size_t at) const;
  size_t NextWord(size_t at) const;

  // Visual lines (multi-line: split at CR LF and, when wrapping, where the
  // text meets the right edge; single-line: one line).
  bool Wraps() const;
  void EnsureLines() const;
  void WrapLine(size_t start, size_t end, int32_t room) const;
  size_t LineCount() const;
  size_t LineOf(size_t index) const;
  size_t LineStart(size_t line) const;
  size_t LineEnd(size_t line) const;  // before the line break
  std::u16string DisplayText(size_t from, size_t to) const;
  int32_t TextWidth(std::u16string_view text) const;
  // Index in a line nearest to an x offset from the line's text start.
  size_t IndexAtX(size_t line, int32_t x) const;
  int32_t XOfIndex(size_t index) const;
  size_t IndexFromPoint(POINT p) const;
  Metrics FontMetrics() const;
  RECT FormatRect() const;
  int32_t VisibleLines() const;
  void ScrollToCaret();
  void ScrollLines(int64_t delta);
  // Scrolls sideways to `x` pixels, within the widest line.
  void ScrollX(int32_t x);
  int32_t MaxLineWidth() const;
  // The full position of a thumb message whose wParam holds its low 16 bits.
  int32_t ThumbPosition(int bar, uint16_t low16) const;
  // Keeps the window's scroll bars in step with the lines and the scroll state.
  void UpdateScrollBars();
  void Paint();

  std::u16string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  size_t limit_ = 30000;
  bool limitSet_ = false;
  Undo undo_;
  bool modified_ = false;
  bool focused_ = false;
  bool dragging_ = false;
  int32_t leftMargin_ = 1;
  int32_t rightMargin_ = 1;
  // Scroll state: first visible line, horizontal offset in pixels.
  size_t firstLine_ = 0;
  int32_t xOffset_ = 0;
  // Remembered column for up and down.
  int32_t wantedX_ = -1;
  size_t NextLineStart(size_t line) const;
  size_t LineFromIndexArgument(intptr_t index) const;

  WindowHandle menu_ = 0;
  mutable ObjectHandle measureDc_ = 0;
  mutable std::vector<size_t> lineStarts_;
  mutable bool linesDirty_ = true;
  // Width of the widest line in pixels, -1 until measured for these lines.
  mutable int32_t maxWidth_ = -1;
  bool updatingBars_ = false;
};

// A header: a row of column titles with sort arrows, dividers to drag and,
// with HDS_DRAGDROP, columns to reorder. It tells its parent (the list
// view) of clicks, drags and width changes the user makes.
class HeaderControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  struct Item {
    std::u16string text;
    int32_t width = 0;
    int32_t fmt = HDF_LEFT | HDF_STRING;
    intptr_t lParam = 0;
  };
  const std::vector<Item>& Items() const { return items_; }
  // Indexes in display order.
  const std::vector<int>& Order() const { return order_; }
  int32_t Height() const { return FontHeight() + 8; }
  int32_t TotalWidth() const;
  // Where the column of `index` starts, in header coordinates.
  int32_t ItemLeft(int index) const;
  int Insert(int at, Item item);
  bool Delete(int index);
  bool SetWidth(int index, int32_t width);

 private:
  int ItemAt(int32_t x) const;
  // The item whose right edge is within reach of x, or -1.
  int DividerAt(int32_t x) const;
  // HDN_* with the item; the parent's answer.
  intptr_t NotifyItem(uint32_t code, int index, HDITEMW* item);
  void Paint();

  enum class Press { None, Item, Divider, Drag };
  std::vector<Item> items_;
  std::vector<int> order_;
  Press press_ = Press::None;
  int pressed_ = -1;
  int32_t pressX_ = 0;
  int32_t startWidth_ = 0;
  int32_t dragX_ = 0;
};

// A list view in report mode: rows of items with sub-item columns under a
// header, kept here or (LVS_OWNERDATA) only counted and asked for on
// paint; selection, keys, scroll bars and per-item notifications.
class ListViewControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Item {
    std::vector<std::u16string> texts;
    std::vector<bool> textCallback;
    int32_t image = 0;
    intptr_t lParam = 0;
  };
  bool OwnerData() const { return (Style() & LVS_OWNERDATA) != 0; }
  HeaderControl* Header() const;
  int32_t Count() const { return count_; }
  int32_t HeaderHeight() const;
  int32_t RowHeight() const;
  int32_t CountPerPage() const;
  RECT RowRect(int32_t index) const;
  int32_t RowAt(POINT p) const;
  int SubItemAt(int32_t x) const;
  uint32_t StateOf(int32_t index) const;
  // Sets the state bits of `mask` and tells the parent of each change:
  // `index` -1 changes every item.
  void SetState(int32_t index, uint32_t state, uint32_t mask);
  void ChangeState(int32_t index, uint32_t state, uint32_t mask);
  // Selects `index` (and the range from the anchor with `range`) as a
  // click or key does: other items lose their selection first.
  void SelectByUser(int32_t index, bool toggle, bool range, bool focusOnly);
  void NotifyItemChanged(int32_t index, uint32_t oldState, uint32_t newState);
  void NotifyActivate(uint32_t code, int32_t index, int subItem, POINT at);
  void SetTop(int64_t top);
  void EnsureVisible(int32_t index);
  void ScrollX(int32_t x);
  void Layout();
  void UpdateScrollBars();
  int32_t InsertItem(const LVITEMW& item);
  bool SetItem(const LVITEMW& item);
  bool GetItem(LVITEMW& item);
  std::u16string TextOf(int32_t index, int subItem, int32_t* image);
  int32_t AutoWidth(int column, bool useHeader);
  void Paint();

  WindowHandle header_ = 0;
  // The sub-item each column shows, by column index.
  std::vector<int32_t> subItems_;
  std::vector<Item> items_;
  std::vector<bool> selected_;
  int32_t count_ = 0;
  int32_t focus_ = -1;
  int32_t anchor_ = -1;
  int32_t top_ = 0;
  int32_t xOffset_ = 0;
  uint32_t exStyle_ = 0;
  ObjectHandle smallImages_ = 0;
  ObjectHandle normalImages_ = 0;
  bool focused_ = false;
  int32_t pressedRow_ = -2;
  int layoutDepth_ = 0;
};

// Tabs: a row of tabs over a display area that the parent fills.
class TabControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Tab {
    std::u16string text;
    int32_t image = -1;
    intptr_t lParam = 0;
  };
  int32_t RowHeight() const { return FontHeight() + 6; }
  RECT TabRect(int index) const;
  void Paint();

  std::vector<Tab> tabs_;
  int selected_ = -1;
  bool focused_ = false;
};

// A toolbar: one row of buttons with images and text, and separators.
class ToolbarControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Button {
    TBBUTTON data;
    std::u16string text;
  };
  int FindCommand(int32_t command) const;
  bool Insert(int at, const TBBUTTON& button);
  // The size every button takes when nobody set one.
  SIZE NaturalSize() const;
  SIZE ButtonSize() const;
  RECT ButtonRect(int index) const;
  int ButtonAt(POINT p) const;
  void Paint();

  std::vector<Button> buttons_;
  ObjectHandle images_ = 0;
  SIZE setSize_;  // 0: natural
  uint32_t exStyle_ = 0;
  int pressed_ = -1;
  bool pressedInside_ = false;
};

// A progress bar from a range and a position.
class ProgressControl final : public Control {
 public:
  using Control::Control;
  intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  int32_t SetPos(int64_t pos);
  void Paint();

  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t pos_ = 0;
  int32_t step_ = 10;
};

}  // namespace bh::platform
