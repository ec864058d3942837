// Combo boxes with a drop-down list, drawn by the box or by its owner.
// A pick notifies CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP with the new
// selection already in place; a cancel CBN_SELENDCANCEL, CBN_CLOSEUP.
#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

constexpr int32_t kArrowWidth = 17;

bool StartsWithLetter(const std::u16string& text, char16_t letter) {
  if (text.empty()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return lower(text[0]) == lower(letter);
}

}  // namespace

ComboControl::~ComboControl() = default;

void ComboControl::Measure() {
  Graphics& g = Draw();
  const ObjectHandle dc = g.CreateCompatibleDC(0);
  g.SelectObject(dc, FontOrDefault());
  TEXTMETRICW tm;
  g.GetTextMetrics(dc, tm);
  g.DeleteDC(dc);
  itemHeight_ = tm.tmHeight + 2;
  fieldHeight_ = tm.tmHeight + 6;
  if (OwnerDrawn()) {
    WindowSystem& w = Windows();
    const WindowHandle parent = w.Parent(window_);
    for (uint32_t which : {uint32_t(-1), 0u}) {
      MEASUREITEMSTRUCT measure;
      measure.CtlType = ODT_COMBOBOX;
      measure.CtlID = uint32_t(w.GetLong(window_, GWLP_ID));
      measure.itemID = which;
      measure.itemHeight = uint32_t(which == uint32_t(-1) ? fieldHeight_ : itemHeight_);
      if (parent) w.Send(parent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<intptr_t>(&measure));
      (which == uint32_t(-1) ? fieldHeight_ : itemHeight_) = int32_t(measure.itemHeight);
    }
  }
}

intptr_t ComboControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  const auto count = int(items_.size());
  switch (message) {
    case WM_CREATE:
      Measure();
      if (HasEditField()) MakeEditField();
      return 0;
    case WM_DESTROY:
      if (list_) {
        const WindowHandle list = list_;
        list_ = 0;
        w.DestroyWindow(list);
      }
      return 0;
    case WM_SETFONT:
      font_ = ObjectHandle(wParam);
      if (!OwnerDrawn()) Measure();
      if (edit_) w.Send(edit_, WM_SETFONT, wParam, lParam);
      if (!w.IsWindow(window_)) return 0;
      Layout();
      if (LoWord(uintptr_t(lParam))) InvalidateAll();
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      // The field's edit box and an open list follow the box.
      Layout();
      InvalidateAll();
      return 0;
    case WM_GETFONT:
      return intptr_t(font_);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_COMMAND:
      // Only the edit field's notifications mean something to the box;
      // commands posted to it otherwise do not.
      if (edit_ && WindowHandle(lParam) == edit_) {
        switch (HiWord(wParam)) {
          case EN_UPDATE:
            if (!writingEdit_) Notify(CBN_EDITUPDATE);
            break;
          case EN_CHANGE:
            if (!writingEdit_) Notify(CBN_EDITCHANGE);
            break;
          case EN_SETFOCUS:
            InvalidateAll();
            Notify(CBN_SETFOCUS);
            break;
          case EN_KILLFOCUS:
            if (list_) CloseUp(-1);
            if (w.IsWindow(window_)) Notify(CBN_KILLFOCUS);
            break;
        }
      }
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      if (edit_) {
        writingEdit_ = message == WM_SETTEXT;
        const intptr_t result = w.Send(edit_, message, wParam, lParam);
        writingEdit_ = false;
        return result;
      }
      return Default(message, wParam, lParam);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      Item item;
      if (HasStrings()) {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        item.text = text ? text : u"";
      } else {
        item.data = uintptr_t(lParam);
      }
      int at = message == CB_ADDSTRING ? count : int(int32_t(uint32_t(wParam)));
      if (at < 0) at = count;
      if (at > count) return CB_ERR;
      items_.insert(items_.begin() + at, std::move(item));
      if (selected_ >= at) ++selected_;
      InvalidateAll();
      return at;
    }
    case CB_DELETESTRING: {
      const auto at = int(int32_t(uint32_t(wParam)));
      if (at < 0 || at >= count) return CB_ERR;
      items_.erase(items_.begin() + at);
      if (selected_ == at) selected_ = -1;
      else if (selected_ > at) --selected_;
      InvalidateAll();
      return intptr_t(items_.size());
    }
    case CB_RESETCONTENT:
      items_.clear();
      selected_ = -1;
      InvalidateAll();
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return selected_;
    case CB_SETCURSEL: {
      const auto at = int(int32_t(uint32_t(wParam)));
      selected_ = at >= 0 && at < count ? at : -1;
      hot_ = selected_;
      InvalidateAll();
      if (list_) w.Invalidate(list_, nullptr, true);
      return selected_ == at ? at : CB_ERR;
    }
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
      const auto at = int(int32_t(uint32_t(wParam)));
      if (at < 0 || at >= count) return CB_ERR;
      const Item& item = items_[size_t(at)];
      if (!HasStrings()) {
        if (message == CB_GETLBTEXT && lParam) *reinterpret_cast<uintptr_t*>(lParam) = item.data;
        return intptr_t(sizeof(uintptr_t));
      }
      if (message == CB_GETLBTEXT) {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out) return CB_ERR;
        std::copy(item.text.begin(), item.text.end(), out);
        out[item.text.size()] = u'\0';
      }
      return intptr_t(item.text.size());
    }
    case CB_GETITEMDATA: {
      const auto at = int(int32_t(uint32_t(wParam)));
      return at >= 0 && at < count ? intptr_t(items_[size_t(at)].data) : CB_ERR;
    }
    case CB_SETITEMDATA: {
      const auto at = int(int32_t(uint32_t(wParam)));
      if (at < 0 || at >= count) return CB_ERR;
      items_[size_t(at)].data = uintptr_t(lParam);
      return 1;
    }
    case CB_FINDSTRING: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (!text || !HasStrings()) return CB_ERR;
      const std::u16string_view wanted(text);
      const int start = int(int32_t(uint32_t(wParam)));
      for (int i = 1; i <= count; ++i) {
        const int at = ((start < 0 ? -1 : start) + i) % count;
        if (items_[size_t(at)].text.substr(0, wanted.size()) == wanted) return at;
      }
      return CB_ERR;
    }
    case CB_SETITEMHEIGHT: {
      const auto which = int(int32_t(uint32_t(wParam)));
      if (lParam <= 0 || lParam > 255) return CB_ERR;
      if (which == -1) fieldHeight_ = int32_t(lParam);
      else if (which == 0) itemHeight_ = int32_t(lParam);
      else return CB_ERR;
      Layout();
      InvalidateAll();
      return 0;
    }
    case CB_GETITEMHEIGHT:
      return int(int32_t(uint32_t(wParam))) == -1 ? fieldHeight_ : itemHeight_;
    case CB_SETMINVISIBLE:
      if (int32_t(wParam) <= 0) return 0;
      minVisible_ = int(wParam);
      return 1;
    case CB_GETMINVISIBLE:
      return minVisible_;
    case CB_GETDROPPEDSTATE:
      return list_ ? 1 : 0;
    case CB_SHOWDROPDOWN:
      if (wParam && !list_) DropDown();
      if (!wParam && list_) CloseUp(-1);
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      w.SetFocus(edit_ ? edit_ : window_);
      if (!w.IsWindow(window_)) return 0;
      if (list_) CloseUp(-1);
      else DropDown();
      return 0;
    case WM_KEYDOWN: {
      const bool alt = w.KeyState(VK_MENU) < 0;
      if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
        if (list_) CloseUp(hot_);
        else DropDown();
        return 0;
      }
      const int current = list_ ? hot_ : selected_;
      int next = current;
      const int page = std::max(1, minVisible_ - 1);
      switch (wParam) {
        case VK_UP:
        case VK_LEFT: next = std::max(0, current - 1); break;
        case VK_DOWN:
        case VK_RIGHT: next = std::min(count - 1, current + 1); break;
        case VK_PRIOR: next = std::max(0, current - page); break;
        case VK_NEXT: next = std::min(count - 1, current + page); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        case VK_RETURN:
          if (list_) CloseUp(hot_);
          return 0;
        case VK_ESCAPE:
          if (list_) CloseUp(-1);
          return 0;
        default: return Default(message, wParam, lParam);
      }
      if (count == 0) return 0;
      if (list_) {
        hot_ = next;
        ShowHot();
        w.Invalidate(list_, nullptr, true);
      } else {
        SelectByUser(next);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (!list_) return Default(message, wParam, lParam);
      ScrollListTo(top_ - int(int16_t(HiWord(wParam))) * 3 / WHEEL_DELTA);
      return 0;
    case WM_CHAR: {
      if (wParam < 0x20 || !HasStrings() || count == 0) return 0;
      const int current = list_ ? hot_ : selected_;
      for (int i = 1; i <= count; ++i) {
        const int at = (std::max(current, -1) + i + count) % count;
        if (StartsWithLetter(items_[size_t(at)].text, char16_t(wParam))) {
          if (list_) {
            hot_ = at;
            ShowHot();
            w.Invalidate(list_, nullptr, true);
          } else {
            SelectByUser(at);
          }
          break;
        }
      }
      return 0;
    }
    case WM_SETFOCUS:
      if (edit_) {
        // The edit field takes the focus and tells of it.
        w.SetFocus(edit_);
        return 0;
      }
      InvalidateAll();
      Notify(CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (edit_) return 0;
      if (list_) CloseUp(-1);
      if (!w.IsWindow(window_)) return 0;
      InvalidateAll();
      Notify(CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateAll();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void ComboControl::SelectByUser(int index) {
  if (index == selected_ || index < 0) return;
  selected_ = index;
  hot_ = index;
  ShowInEditField(index);
  InvalidateAll();
  Notify(CBN_SELCHANGE);
}

RECT ComboControl::EditFieldRect() const {
  // Inside the sunken edge and left of the arrow, with a pixel to spare.
  const RECT client = Windows().ClientRect(window_);
  return RECT{3, 3, 3 + std::max(1, client.right - kArrowWidth - 6), 3 + std::max(1, fieldHeight_ - 6)};
}

RECT ComboControl::ListRect(int rows) const {
  // Below the field, as wide as the box, in screen coordinates.
  const RECT box = Windows().WindowRect(window_);
  const int32_t top = box.top + fieldHeight_;
  return RECT{box.left, top, box.right, top + rows * itemHeight_ + 2};
}

void ComboControl::Layout() {
  WindowSystem& w = Windows();
  if (edit_ && w.IsWindow(edit_)) {
    const RECT field = EditFieldRect();
    const RECT now = w.WindowRect(edit_);
    const POINT origin = w.ClientToScreen(window_, POINT{field.left, field.top});
    if (now.left != origin.x || now.top != origin.y || now.Width() != field.Width() ||
        now.Height() != field.Height()) {
      w.MoveWindow(edit_, field.left, field.top, field.Width(), field.Height(), true);
    }
  }
  if (list_ && w.IsWindow(list_)) {
    const RECT wanted = ListRect(listRows_);
    if (!(w.WindowRect(list_) == wanted)) {
      w.SetPosition(list_, 0, wanted.left, wanted.top, wanted.Width(), wanted.Height(),
                    SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

void ComboControl::MakeEditField() {
  WindowSystem& w = Windows();
  const RECT field = EditFieldRect();
  constexpr uintptr_t kEditFieldId = 1001;
  edit_ = w.CreateWindow(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, field.left, field.top,
                         field.Width(), field.Height(), window_, kEditFieldId, nullptr);
  if (!edit_) return;
  if (font_) w.Send(edit_, WM_SETFONT, uintptr_t(font_), 0);
  // Keys that work the list reach the box instead of the field.
  // The box may be gone before its field: the hook finds it by handle.
  ControlLibrary* library = &library_;
  const WindowHandle box = window_;
  w.AddProcedureHook(edit_, [library, box](WindowHandle h, uint32_t m, uintptr_t wp, intptr_t lp,
                                           intptr_t next) -> intptr_t {
    auto* combo = m == WM_KEYDOWN ? dynamic_cast<ComboControl*>(library->Find(box)) : nullptr;
    if (combo) {
      const bool forList = wp == VK_UP || wp == VK_DOWN || wp == VK_PRIOR || wp == VK_NEXT || wp == VK_F4 ||
                           (combo->list_ && (wp == VK_RETURN || wp == VK_ESCAPE));
      if (forList) return combo->Handle(m, wp, lp);
    }
    return library->Windows().CallProcedure(next, h, m, wp, lp);
  });
}

void ComboControl::ShowInEditField(int index) {
  if (!edit_ || index < 0 || index >= int(items_.size())) return;
  WindowSystem& w = Windows();
  writingEdit_ = true;
  w.Send(edit_, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(items_[size_t(index)].text.c_str()));
  writingEdit_ = false;
  if (w.IsWindow(edit_)) w.Send(edit_, EM_SETSEL, 0, -1);
}

void ComboControl::DropDown() {
  WindowSystem& w = Windows();
  if (!Notify(CBN_DROPDOWN) || list_) return;
  const int count = int(items_.size());
  const int visible = std::max(1, std::min<int>(minVisible_, count));
  hot_ = selected_;
  top_ = 0;
  listRows_ = visible;
  const RECT place = ListRect(visible);
  // More items than rows: the list scrolls, with a bar.
  const uint32_t bar = count > visible ? WS_VSCROLL : 0;
  list_ = w.CreateWindow(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"ComboLBox", u"",
                         WS_POPUP | WS_BORDER | bar, place.left, place.top, place.Width(), place.Height(),
                         w.Ancestor(window_, GA_ROOT), 0, reinterpret_cast<void*>(uintptr_t(window_)));
  if (!list_) return;
  if (bar) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = count - 1;
    info.nPage = uint32_t(visible);
    info.nPos = 0;
    w.SetScrollInfo(list_, SB_VERT, info, false);
    if (!list_) return;
    ShowHot();
  }
  w.ShowWindow(list_, SW_SHOWNA);
  w.SetCapture(list_);
  InvalidateAll();
}

void ComboControl::CloseUp(int index) {
  WindowSystem& w = Windows();
  if (!list_) return;
  const WindowHandle list = list_;
  list_ = 0;
  if (w.Capture() == list) w.ReleaseCapture();
  w.DestroyWindow(list);
  InvalidateAll();
  if (index >= 0 && index < int(items_.size())) {
    selected_ = index;
    hot_ = index;
    ShowInEditField(index);
    if (!Notify(CBN_SELCHANGE) || !Notify(CBN_SELENDOK)) return;
  } else {
    hot_ = selected_;
    if (!Notify(CBN_SELENDCANCEL)) return;
  }
  Notify(CBN_CLOSEUP);
}

void ComboControl::ScrollListTo(int top) {
  const int last = std::max(0, int(items_.size()) - listRows_);
  top = std::clamp(top, 0, last);
  if (!list_ || top == top_) return;
  top_ = top;
  Windows().SetScrollPos(list_, SB_VERT, top_, true);
  if (list_) Windows().Invalidate(list_, nullptr, true);
}

void ComboControl::ShowHot() {
  if (hot_ < 0) return;
  if (hot_ < top_) ScrollListTo(hot_);
  else if (hot_ >= top_ + listRows_) ScrollListTo(hot_ - listRows_ + 1);
}

void ComboControl::DrawItem(ObjectHandle dc, int index, const RECT& rect, bool selected, bool field) {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  if (OwnerDrawn()) {
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = uint32_t(w.GetLong(window_, GWLP_ID));
    item.itemID = uint32_t(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (selected ? ODS_SELECTED : 0) | (field ? ODS_COMBOBOXEDIT : 0) |
                     (w.IsEnabled(window_) ? 0 : ODS_DISABLED);
    item.hwndItem = window_;
    item.hDC = dc;
    item.rcItem = rect;
    item.itemData = index >= 0 && index < int(items_.size()) ? items_[size_t(index)].data : 0;
    if (const WindowHandle parent = w.Parent(window_)) {
      w.Send(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<intptr_t>(&item));
    }
    return;
  }
  g.FillRect(dc, rect, g.GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (index < 0 || index >= int(items_.size())) return;
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  g.SetTextColor(dc, w.SystemColor(!w.IsEnabled(window_) ? COLOR_GRAYTEXT
                                   : selected               ? COLOR_HIGHLIGHTTEXT
                                                            : COLOR_WINDOWTEXT));
  RECT text{rect.left + 2, rect.top, rect.right - 2, rect.bottom};
  g.DrawText(dc, items_[size_t(index)].text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void ComboControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, ParentBrush(WM_CTLCOLORSTATIC, dc));
  RECT frame{client.left, client.top, client.right, client.top + fieldHeight_};
  g.FillRect(dc, frame, g.GetSysColorBrush(COLOR_WINDOW));
  g.DrawEdge(dc, frame, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  RECT arrow{frame.right - kArrowWidth, frame.top, frame.right, frame.bottom};
  RECT face = arrow;
  g.DrawFrameControl(dc, face, DFC_BUTTON, DFCS_BUTTONPUSH | (list_ ? DFCS_PUSHED : 0));
  g.SelectObject(dc, g.GetStockObject(DC_PEN));
  g.SetDCPenColor(dc, w.SystemColor(w.IsEnabled(window_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  const int32_t cx = (arrow.left + arrow.right) / 2;
  const int32_t cy = (arrow.top + arrow.bottom) / 2 - 1;
  for (int i = 0; i < 4; ++i) {
    g.MoveTo(dc, cx - 3 + i, cy + i, nullptr);
    g.LineTo(dc, cx + 4 - i, cy + i);
  }
  const bool focused = w.Focus() == window_;
  const RECT item{frame.left + 1, frame.top + 1, arrow.left - 1, frame.bottom - 1};
  // With an edit field, the field shows the text itself.
  if (!edit_) DrawItem(dc, selected_, item, focused && !list_, true);
  if (focused && !list_ && !OwnerDrawn()) g.DrawFocusRect(dc, item);
  w.EndPaint(window_, ps);
}

// --- The list ---

ComboControl* ComboListControl::Combo() const {
  return dynamic_cast<ComboControl*>(library_.Find(combo_));
}

int ComboListControl::IndexAt(POINT p) const {
  const ComboControl* combo = Combo();
  if (!combo || !Windows().ClientRect(window_).Contains(p)) return -1;
  const int index = combo->top_ + p.y / std::max(1, combo->ItemHeight());
  return index < int(combo->Items().size()) ? index : -1;
}

intptr_t ComboListControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      combo_ = create ? WindowHandle(reinterpret_cast<uintptr_t>(create->lpCreateParams)) : 0;
      return Default(message, wParam, lParam);
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
      ComboControl* combo = Combo();
      const int index = IndexAt(POINT{PointX(lParam), PointY(lParam)});
      if (combo && index >= 0) {
        armed_ = true;
        if (index != combo->hot_) {
          combo->hot_ = index;
          InvalidateAll();
        }
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      ComboControl* combo = Combo();
      if (!combo) return 0;
      const POINT p{PointX(lParam), PointY(lParam)};
      if (!w.ClientRect(window_).Contains(p)) {
        // A press outside the list, on the field too, cancels.
        combo->CloseUp(-1);
        return 0;
      }
      armed_ = true;
      return 0;
    }
    case WM_LBUTTONUP: {
      ComboControl* combo = Combo();
      const int index = IndexAt(POINT{PointX(lParam), PointY(lParam)});
      if (combo && armed_ && index >= 0) combo->CloseUp(index);
      return 0;
    }
    case WM_VSCROLL: {
      ComboControl* combo = Combo();
      if (!combo) return 0;
      const int page = std::max(1, combo->listRows_);
      switch (LoWord(wParam)) {
        case SB_LINEUP: combo->ScrollListTo(combo->top_ - 1); break;
        case SB_LINEDOWN: combo->ScrollListTo(combo->top_ + 1); break;
        case SB_PAGEUP: combo->ScrollListTo(combo->top_ - page); break;
        case SB_PAGEDOWN: combo->ScrollListTo(combo->top_ + page); break;
        case SB_TOP: combo->ScrollListTo(0); break;
        case SB_BOTTOM: combo->ScrollListTo(int(combo->Items().size())); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO info;
          info.fMask = SIF_TRACKPOS;
          w.GetScrollInfo(window_, SB_VERT, info);
          combo->ScrollListTo(info.nTrackPos);
          break;
        }
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (ComboControl* combo = Combo()) {
        combo->ScrollListTo(combo->top_ - int(int16_t(HiWord(wParam))) * 3 / WHEEL_DELTA);
      }
      return 0;
    case WM_CAPTURECHANGED: {
      // Losing the mouse to someone else closes the list.
      ComboControl* combo = Combo();
      if (combo && WindowHandle(lParam) != window_ && w.IsWindow(window_)) combo->CloseUp(-1);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
  }
  return Default(message, wParam, lParam);
}

void ComboListControl::Paint() {
  WindowSystem& w = Windows();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  ComboControl* combo = Combo();
  const RECT client = w.ClientRect(window_);
  Draw().FillRect(dc, client, Draw().GetSysColorBrush(COLOR_WINDOW));
  if (combo) {
    const int32_t height = combo->ItemHeight();
    for (int i = combo->top_; i < int(combo->Items().size()) && (i - combo->top_) * height < client.bottom; ++i) {
      const int32_t y = (i - combo->top_) * height;
      const RECT r{client.left, y, client.right, y + height};
      combo->DrawItem(dc, i, r, i == combo->hot_, false);
    }
  }
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
