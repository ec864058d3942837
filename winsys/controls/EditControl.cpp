// Edit boxes, single-line and multi-line: caret and selection by keys and
// mouse, typing, the clipboard, one level of undo, a length limit, and
// scrolling. Multi-line text keeps CR LF line breaks and, without
// horizontal scrolling, wraps at break opportunities; lines are found once
// per change, so setting or appending long texts stays linear.
#include <algorithm>

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

constexpr size_t kMaxLimit = 0x7FFFFFFE;

}  // namespace

EditControl::~EditControl() {
  if (measureDc_) Draw().DeleteDC(measureDc_);
}

intptr_t EditControl::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowSystem& w = Windows();
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (create && create->lpszName) text_ = create->lpszName;
      linesDirty_ = true;
      return Default(message, wParam, lParam);
    }
    case WM_SETFONT:
      font_ = ObjectHandle(wParam);
      linesDirty_ = true;
      ScrollToCaret();
      if (LoWord(uintptr_t(lParam))) InvalidateAll();
      return 0;
    case WM_GETFONT:
      return intptr_t(font_);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (Multiline() ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      SetText(text ? std::u16string_view(text) : std::u16string_view());
      if (!Multiline()) {
        if (!Notify(EN_UPDATE)) return 1;
        if (!Notify(EN_CHANGE)) return 1;
      }
      return 1;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) return 0;
      const size_t n = std::min<size_t>(text_.size(), wParam - 1);
      std::copy_n(text_.data(), n, out);
      out[n] = u'\0';
      return intptr_t(n);
    }
    case WM_GETTEXTLENGTH:
      return intptr_t(text_.size());
    case WM_CHAR:
      return OnChar(char16_t(wParam));
    case WM_KEYDOWN:
      return OnKeyDown(uint32_t(wParam));
    case WM_CUT:
      Cut();
      return 0;
    case WM_COPY:
      Copy();
      return 0;
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CLEAR:
      if (SelStart() != SelEnd()) ReplaceByUser(SelStart(), SelEnd(), u"", true, false);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      DoUndo();
      return 1;
    case EM_CANUNDO:
      return undo_.valid ? 1 : 0;
    case EM_EMPTYUNDOBUFFER:
      undo_ = Undo{};
      return 0;
    case EM_GETSEL: {
      if (wParam) *reinterpret_cast<uint32_t*>(wParam) = uint32_t(SelStart());
      if (lParam) *reinterpret_cast<uint32_t*>(lParam) = uint32_t(SelEnd());
      // The result holds the low 16 bits of each end, as callers read them.
      return intptr_t(uint32_t(SelStart() & 0xFFFF) | (uint32_t(SelEnd() & 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      const auto start = int32_t(uint32_t(wParam));
      const auto end = int32_t(uint32_t(lParam));
      if (start == -1) {
        SetSelection(caret_, caret_);
      } else {
        const size_t last = text_.size();
        const size_t a = std::min<size_t>(size_t(std::max(start, 0)), last);
        const size_t c = end < 0 ? last : std::min<size_t>(size_t(end), last);
        SetSelection(a, c);
      }
      if (!Multiline()) ScrollToCaret();
      return 0;
    }
    case EM_SCROLLCARET:
      ScrollToCaret();
      InvalidateAll();
      return 1;
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      ReplaceByUser(SelStart(), SelEnd(), text ? std::u16string_view(text) : std::u16string_view(), wParam != 0,
                    false, false);
      return 0;
    }
    case EM_LIMITTEXT:
      limit_ = wParam == 0 ? kMaxLimit : std::min<size_t>(wParam, kMaxLimit);
      return 0;
    case EM_GETLIMITTEXT:
      return intptr_t(limit_);
    case EM_SETREADONLY: {
      const uint32_t style = Style();
      w.SetLong(window_, GWL_STYLE, intptr_t(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      InvalidateAll();
      return 1;
    }
    case EM_GETMODIFY:
      return modified_ ? 1 : 0;
    case EM_SETMODIFY:
      modified_ = wParam != 0;
      return 0;
    case EM_SETMARGINS: {
      constexpr uint16_t kUseFontInfo = 0xFFFF;
      auto pick = [](uint16_t v) { return v == kUseFontInfo ? 3 : int32_t(v); };
      if (wParam & EC_LEFTMARGIN) leftMargin_ = pick(LoWord(uintptr_t(lParam)));
      if (wParam & EC_RIGHTMARGIN) rightMargin_ = pick(HiWord(uintptr_t(lParam)));
      linesDirty_ = true;
      ScrollToCaret();
      InvalidateAll();
      return 0;
    }
    case EM_GETMARGINS:
      return MakeLParam(leftMargin_, rightMargin_);
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect();
      return 0;
    case EM_GETLINECOUNT:
      return intptr_t(LineCount());
    case EM_LINEINDEX: {
      const size_t line = int32_t(uint32_t(wParam)) == -1 ? LineOf(caret_) : size_t(wParam);
      return line < LineCount() ? intptr_t(LineStart(line)) : -1;
    }
    case EM_LINELENGTH: {
      if (int32_t(uint32_t(wParam)) == -1) {
        // The parts of the selection's lines that are not selected.
        const size_t first = LineOf(SelStart());
        const size_t last = LineOf(SelEnd());
        return intptr_t((SelStart() - LineStart(first)) + (LineEnd(last) - SelEnd()));
      }
      const size_t line = LineOf(std::min<size_t>(wParam, text_.size()));
      return intptr_t(LineEnd(line) - LineStart(line));
    }
    case EM_LINEFROMCHAR:
      return intptr_t(LineFromIndexArgument(intptr_t(int32_t(uint32_t(wParam)))));
    case EM_GETLINE: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam >= LineCount()) return 0;
      const size_t room = uint16_t(out[0]);
      const size_t start = LineStart(wParam);
      const size_t n = std::min(room, LineEnd(wParam) - start);
      std::copy_n(text_.data() + start, n, out);
      return intptr_t(n);
    }
    case EM_GETFIRSTVISIBLELINE:
      return intptr_t(Multiline() ? firstLine_ : 0);
    case EM_LINESCROLL:
      if (!Multiline()) return 0;
      if (wParam != 0 && !Wraps()) ScrollX(xOffset_ + int32_t(intptr_t(wParam)) * std::max(1, FontMetrics().lineHeight / 2));
      ScrollLines(int32_t(lParam));
      return 1;
    case EM_SCROLL: {
      if (!Multiline()) return 0;
      const size_t before = firstLine_;
      const int32_t page = VisibleLines();
      switch (wParam) {
        case SB_LINEUP: ScrollLines(-1); break;
        case SB_LINEDOWN: ScrollLines(1); break;
        case SB_PAGEUP: ScrollLines(-page); break;
        case SB_PAGEDOWN: ScrollLines(page); break;
        default: return 0;
      }
      return MakeLParam(int32_t(int64_t(firstLine_) - int64_t(before)), 1);
    }
    case WM_VSCROLL: {
      if (!Multiline()) return 0;
      const int32_t page = VisibleLines();
      switch (LoWord(wParam)) {
        case SB_LINEUP: ScrollLines(-1); break;
        case SB_LINEDOWN: ScrollLines(1); break;
        case SB_PAGEUP: ScrollLines(-page); break;
        case SB_PAGEDOWN: ScrollLines(page); break;
        case SB_TOP: ScrollLines(-int64_t(firstLine_)); break;
        case SB_BOTTOM: ScrollLines(int64_t(LineCount())); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          ScrollLines(int64_t(ThumbPosition(SB_VERT, HiWord(wParam))) - int64_t(firstLine_));
          break;
      }
      return 0;
    }
    case WM_HSCROLL: {
      if (!Multiline() || Wraps()) return 0;
      const int32_t step = std::max(1, FontMetrics().lineHeight / 2);
      const int32_t page = std::max(1, FormatRect().Width());
      switch (LoWord(wParam)) {
        case SB_LINEUP: ScrollX(xOffset_ - step); break;
        case SB_LINEDOWN: ScrollX(xOffset_ + step); break;
        case SB_PAGEUP: ScrollX(xOffset_ - page); break;
        case SB_PAGEDOWN: ScrollX(xOffset_ + page); break;
        case SB_TOP: ScrollX(0); break;
        case SB_BOTTOM: ScrollX(MaxLineWidth()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollX(ThumbPosition(SB_HORZ, HiWord(wParam))); break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (!Multiline()) return Default(message, wParam, lParam);
      ScrollLines(-int64_t(int16_t(HiWord(wParam))) * 3 / WHEEL_DELTA);
      return 0;
    case WM_SETFOCUS:
      focused_ = true;
      InvalidateAll();
      Notify(EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      dragging_ = false;
      InvalidateAll();
      Notify(EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      w.SetFocus(window_);
      if (!w.IsWindow(window_)) return 0;
      w.SetCapture(window_);
      dragging_ = true;
      const size_t at = IndexFromPoint(POINT{PointX(lParam), PointY(lParam)});
      MoveCaret(at, (wParam & MK_SHIFT) != 0);
      wantedX_ = -1;
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      const size_t at = IndexFromPoint(POINT{PointX(lParam), PointY(lParam)});
      size_t start = at;
      size_t end = at;
      const bool onSpace = at < text_.size() && IsSpace(text_[at]);
      while (start > 0 && IsSpace(text_[start - 1]) == onSpace && text_[start - 1] != u'\n') --start;
      while (end < text_.size() && IsSpace(text_[end]) == onSpace && text_[end] != u'\r') ++end;
      SetSelection(start, end);
      ScrollToCaret();
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_ && w.Capture() == window_) {
        MoveCaret(IndexFromPoint(POINT{PointX(lParam), PointY(lParam)}), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        if (w.Capture() == window_) w.ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      return 0;
    case WM_CONTEXTMENU:
      OpenContextMenu(lParam);
      return 0;
    case WM_CREATE:
      UpdateScrollBars();
      return Default(message, wParam, lParam);
    case WM_SIZE:
      linesDirty_ = true;
      ScrollToCaret();
      InvalidateAll();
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

// --- Editing ---

intptr_t EditControl::OnChar(char16_t c) {
  switch (c) {
    case 1:
      SetSelection(0, text_.size());
      ScrollToCaret();
      return 0;
    case 3:
      Copy();
      return 0;
    case 22:
      Paste();
      return 0;
    case 24:
      Cut();
      return 0;
    case 26:
      DoUndo();
      return 0;
    case 8:
      if (SelStart() != SelEnd()) {
        ReplaceByUser(SelStart(), SelEnd(), u"", true, false);
      } else if (caret_ > 0) {
        ReplaceByUser(PreviousStop(caret_), caret_, u"", true, false);
      }
      return 0;
  }
  std::u16string insert(1, c);
  if (Multiline() && (c == u'\n' || (c == u'\r' && (Style() & ES_WANTRETURN)))) {
    insert = u"\r\n";
  } else if (c == u'\t' && Multiline()) {
    // A tab is text in a multi-line box.
  } else if (c < 0x20 || c == 0x7F) {
    return 0;
  }
  if ((Style() & ES_NUMBER) && !(c >= u'0' && c <= u'9')) {
    Windows().Beep(0);
    return 0;
  }
  ReplaceByUser(SelStart(), SelEnd(), insert, true, true);
  return 0;
}

intptr_t EditControl::OnKeyDown(uint32_t key) {
  WindowSystem& w = Windows();
  const bool shift = w.KeyState(VK_SHIFT) < 0;
  const bool control = w.KeyState(VK_CONTROL) < 0;
  const bool multi = Multiline();
  const bool vertical = multi && (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT);
  if (!vertical) wantedX_ = -1;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      if (!multi || key == VK_LEFT || key == VK_RIGHT) {
        const bool back = key == VK_LEFT || key == VK_UP;
        if (!shift && !control && SelStart() != SelEnd()) {
          MoveCaret(back ? SelStart() : SelEnd(), false);
        } else if (back) {
          MoveCaret(control ? PreviousWord(caret_) : PreviousStop(caret_), shift);
        } else {
          MoveCaret(control ? NextWord(caret_) : NextStop(caret_), shift);
        }
        return 0;
      }
      [[fallthrough]];
    case VK_PRIOR:
    case VK_NEXT: {
      if (!multi) return 0;
      const size_t line = LineOf(caret_);
      if (wantedX_ < 0) wantedX_ = XOfIndex(caret_);
      const int64_t step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -VisibleLines() : VisibleLines();
      const int64_t target = std::clamp<int64_t>(int64_t(line) + step, 0, int64_t(LineCount()) - 1);
      const int32_t keep = wantedX_;
      if (key == VK_PRIOR || key == VK_NEXT) ScrollLines(step);
      MoveCaret(IndexAtX(size_t(target), keep), shift);
      wantedX_ = keep;
      return 0;
    }
    case VK_HOME:
      MoveCaret(control || !multi ? 0 : LineStart(LineOf(caret_)), shift);
      return 0;
    case VK_END:
      MoveCaret(control || !multi ? text_.size() : LineEnd(LineOf(caret_)), shift);
      return 0;
    case VK_DELETE:
      if (shift && !control) {
        Cut();
      } else if (SelStart() != SelEnd()) {
        ReplaceByUser(SelStart(), SelEnd(), u"", true, false);
      } else if (control) {
        ReplaceByUser(caret_, NextWord(caret_), u"", true, false);
      } else if (caret_ < text_.size()) {
        ReplaceByUser(caret_, NextStop(caret_), u"", true, false);
      }
      return 0;
    case VK_INSERT:
      if (control && !shift) Copy();
      if (shift && !control) Paste();
      return 0;
  }
  return Default(WM_KEYDOWN, key, 0);
}

bool EditControl::ReplaceByUser(size_t from, size_t to, std::u16string_view text, bool undoable, bool typing,
                                bool checkReadOnly) {
  if (checkReadOnly && (Style() & ES_READONLY)) {
    Windows().Beep(0);
    return false;
  }
  from = std::min(from, text_.size());
  to = std::clamp(to, from, text_.size());
  if (from == to && text.empty()) return false;
  const size_t length = text_.size() - (to - from) + text.size();
  if (!text.empty() && length > limit_ && length > text_.size()) {
    Notify(EN_MAXTEXT);
    return false;
  }
  ReplaceRange(from, to, text, undoable, typing);
  return NotifyChanged();
}

void EditControl::ReplaceRange(size_t from, size_t to, std::u16string_view text, bool undoable, bool typing) {
  if (undoable) {
    const bool extend = typing && undo_.valid && undo_.typing && from == to &&
                        from == undo_.at + undo_.insertedLength;
    if (extend) {
      undo_.insertedLength += text.size();
    } else {
      undo_ = Undo{true, from, text_.substr(from, to - from), text.size(), typing};
    }
  } else {
    undo_ = Undo{};
  }
  text_.replace(from, to - from, text);
  anchor_ = caret_ = from + text.size();
  linesDirty_ = true;
  modified_ = true;
}

bool EditControl::NotifyChanged() {
  ScrollToCaret();
  if (!Notify(EN_UPDATE)) return false;
  // A handler may have rewritten text and selection meanwhile.
  anchor_ = std::min(anchor_, text_.size());
  caret_ = std::min(caret_, text_.size());
  ScrollToCaret();
  InvalidateAll();
  return Notify(EN_CHANGE);
}

void EditControl::SetText(std::u16string_view text) {
  text_.assign(text);
  anchor_ = caret_ = 0;
  undo_ = Undo{};
  modified_ = false;
  linesDirty_ = true;
  firstLine_ = 0;
  xOffset_ = 0;
  wantedX_ = -1;
  UpdateScrollBars();
  InvalidateAll();
}

void EditControl::SetSelection(size_t anchor, size_t caret) {
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  InvalidateAll();
}

void EditControl::Copy() {
  if ((Style() & ES_PASSWORD) || SelStart() == SelEnd()) return;
  Windows().SetClipboardText(text_.substr(SelStart(), SelEnd() - SelStart()));
}

void EditControl::Cut() {
  if ((Style() & (ES_PASSWORD | ES_READONLY)) || SelStart() == SelEnd()) return;
  Copy();
  ReplaceByUser(SelStart(), SelEnd(), u"", true, false);
}

void EditControl::Paste() {
  std::u16string text = Windows().ClipboardText();
  if (!Multiline()) {
    // One line only: the text up to the first line break.
    const size_t end = text.find_first_of(u"\r\n");
    if (end != std::u16string::npos) text.resize(end);
  }
  if (text.empty()) return;
  ReplaceByUser(SelStart(), SelEnd(), text, true, false);
}

void EditControl::DoUndo() {
  if (!undo_.valid || (Style() & ES_READONLY)) return;
  const size_t at = std::min(undo_.at, text_.size());
  const size_t length = std::min(undo_.insertedLength, text_.size() - at);
  std::u16string inserted = text_.substr(at, length);
  text_.replace(at, length, undo_.removed);
  // Undoing again redoes.
  const size_t restored = undo_.removed.size();
  undo_ = Undo{true, at, std::move(inserted), restored, false};
  anchor_ = at;
  caret_ = at + restored;
  linesDirty_ = true;
  modified_ = true;
  NotifyChanged();
}

void EditControl::OpenContextMenu(intptr_t lParam) {
  WindowSystem& w = Windows();
  if (menu_ && w.IsWindow(menu_)) return;
  menu_ = 0;
  if (w.Focus() != window_) {
    w.SetFocus(window_);
    if (!w.IsWindow(window_) || w.Focus() != window_) return;
  }
  POINT at{PointX(lParam), PointY(lParam)};
  if (at.x == -1 && at.y == -1) {
    // From the keyboard (no point): at the middle of the box.
    const RECT client = w.ClientRect(window_);
    at = w.ClientToScreen(window_, POINT{client.Width() / 2, client.Height() / 2});
  }
  const uint32_t style = Style();
  const bool readOnly = (style & ES_READONLY) != 0;
  const bool password = (style & ES_PASSWORD) != 0;
  const bool selection = SelStart() != SelEnd();
  const bool all = SelStart() == 0 && SelEnd() == text_.size();
  // The commands carry the numbers of the messages they stand for.
  std::vector<PopupMenuControl::Item> items = {
      {EM_UNDO, u"&Undo", undo_.valid && !readOnly},
      {0, u"", false},
      {WM_CUT, u"Cu&t", selection && !password && !readOnly},
      {WM_COPY, u"&Copy", selection && !password},
      {WM_PASTE, u"&Paste", !readOnly && !w.ClipboardText().empty()},
      {WM_CLEAR, u"&Delete", selection && !readOnly},
      {0, u"", false},
      {EM_SETSEL, u"Select &All", !text_.empty() && !all},
  };
  WindowSystem* windows = &w;
  const WindowHandle self = window_;
  menu_ = PopupMenuControl::Open(library_, window_, at, std::move(items), [windows, self](uint32_t id) {
    // A pick makes the character its key makes and goes through the box's
    // whole procedure, so whatever stands in front of the box and filters
    // those keys (a box that takes no pastes) filters the menu as well.
    // Delete has no key of its own without a selection: WM_CLEAR.
    char16_t key = 0;
    switch (id) {
      case EM_UNDO: key = 26; break;
      case WM_CUT: key = 24; break;
      case WM_COPY: key = 3; break;
      case WM_PASTE: key = 22; break;
      case EM_SETSEL: key = 1; break;
      case WM_CLEAR: windows->Send(self, WM_CLEAR, 0, 0); return;
    }
    if (key) windows->Send(self, WM_CHAR, key, 1);
  });
}

void EditControl::MoveCaret(size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  ScrollToCaret();
  InvalidateAll();
}

size_t EditControl::PreviousStop(size_t at) const {
  if (at == 0) return 0;
  const size_t line = LineOf(at - 1);
  const size_t base = LineStart(line);
  const std::vector<uint32_t> stops =
      CharacterStops(std::u16string_view(text_).substr(base, NextLineStart(line) - base));
  size_t best = base;
  for (uint32_t s : stops) {
    if (base + s < at) best = base + s;
  }
  return best;
}

size_t EditControl::NextStop(size_t at) const {
  if (at >= text_.size()) return text_.size();
  const size_t line = LineOf(at);
  const size_t base = LineStart(line);
  const size_t end = NextLineStart(line);
  const std::vector<uint32_t> stops = CharacterStops(std::u16string_view(text_).substr(base, end - base));
  for (uint32_t s : stops) {
    if (base + s > at) return base + s;
  }
  return end;
}

size_t EditControl::PreviousWord(size_t at) const {
  while (at > 0 && IsSpace(text_[at - 1])) --at;
  while (at > 0 && !IsSpace(text_[at - 1])) --at;
  return at;
}

size_t EditControl::NextWord(size_t at) const {
  const size_t n = text_.size();
  if (at < n && (text_[at] == u'\r' || text_[at] == u'\n')) {
    // A line break is a word of its own.
    return at + 1 < n && text_[at] == u'\r' && text_[at + 1] == u'\n' ? at + 2 : at + 1;
  }
  while (at < n && !IsSpace(text_[at])) ++at;
  while (at < n && (text_[at] == u' ' || text_[at] == u'\t')) ++at;
  return at;
}

// --- Lines and measuring ---

bool EditControl::Wraps() const {
  const uint32_t style = Style();
  return (style & ES_MULTILINE) && !(style & (ES_AUTOHSCROLL | WS_HSCROLL));
}

void EditControl::EnsureLines() const {
  if (!linesDirty_) return;
  lineStarts_.assign(1, 0);
  if (Multiline()) {
    const bool wrap = Wraps();
    const int32_t room = wrap ? std::max<int32_t>(1, FormatRect().Width()) : 0;
    size_t start = 0;
    for (size_t i = 0; i <= text_.size(); ++i) {
      const bool hard = i + 1 < text_.size() && text_[i] == u'\r' && text_[i + 1] == u'\n';
      if (!hard && i < text_.size()) continue;
      if (wrap) WrapLine(start, i, room);
      if (hard) {
        lineStarts_.push_back(i + 2);
        start = i + 2;
        ++i;
      }
    }
  }
  maxWidth_ = -1;
  linesDirty_ = false;
}

void EditControl::WrapLine(size_t start, size_t end, int32_t room) const {
  // Greedy: each visual line takes the most text up to a break opportunity
  // that fits, trailing spaces hanging over; a word longer than the line
  // breaks between characters.
  while (start < end) {
    const std::u16string_view rest = std::u16string_view(text_).substr(start, end - start);
    if (TextWidth(DisplayText(start, end)) <= room) return;
    const std::vector<LineBreakOpportunity> breaks = LineBreakOpportunities(rest);
    size_t fit = 0;
    for (const LineBreakOpportunity& b : breaks) {
      size_t visible = b.index;
      while (visible > 0 && (rest[visible - 1] == u' ' || rest[visible - 1] == u'\t')) --visible;
      if (TextWidth(DisplayText(start, start + visible)) > room) break;
      fit = b.index;
    }
    if (fit == 0) {
      const std::vector<uint32_t> stops = CharacterStops(rest);
      for (size_t k = 1; k < stops.size(); ++k) {
        if (fit > 0 && TextWidth(DisplayText(start, start + stops[k])) > room) break;
        fit = stops[k];
      }
    }
    if (fit == 0 || fit >= rest.size()) return;
    start += fit;
    lineStarts_.push_back(start);
  }
}

size_t EditControl::LineCount() const {
  EnsureLines();
  return lineStarts_.size();
}

size_t EditControl::LineOf(size_t index) const {
  EnsureLines();
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), index);
  return size_t(it - lineStarts_.begin()) - 1;
}

size_t EditControl::LineStart(size_t line) const {
  EnsureLines();
  return lineStarts_[std::min(line, lineStarts_.size() - 1)];
}

size_t EditControl::NextLineStart(size_t line) const {
  EnsureLines();
  return line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : text_.size();
}

size_t EditControl::LineEnd(size_t line) const {
  EnsureLines();
  if (line + 1 >= lineStarts_.size()) return text_.size();
  const size_t next = lineStarts_[line + 1];
  // A line ends before its CR LF, or where it wrapped.
  return next >= 2 && text_[next - 2] == u'\r' && text_[next - 1] == u'\n' ? next - 2 : next;
}

size_t EditControl::LineFromIndexArgument(intptr_t index) const {
  if (index < 0) return LineOf(SelStart());
  return LineOf(std::min<size_t>(size_t(index), text_.size()));
}

std::u16string EditControl::DisplayText(size_t from, size_t to) const {
  if (Style() & ES_PASSWORD) return std::u16string(to - from, u'*');
  return text_.substr(from, to - from);
}

int32_t EditControl::TextWidth(std::u16string_view text) const {
  if (text.empty()) return 0;
  Graphics& g = Draw();
  if (!measureDc_) measureDc_ = g.CreateCompatibleDC(0);
  g.SelectObject(measureDc_, FontOrDefault());
  SIZE size;
  g.GetTextExtentPoint(measureDc_, text, size);
  return size.cx;
}

EditControl::Metrics EditControl::FontMetrics() const {
  Graphics& g = Draw();
  if (!measureDc_) measureDc_ = g.CreateCompatibleDC(0);
  g.SelectObject(measureDc_, FontOrDefault());
  TEXTMETRICW tm;
  Metrics m;
  if (g.GetTextMetrics(measureDc_, tm) && tm.tmHeight > 0) {
    m.lineHeight = tm.tmHeight;
    m.ascent = tm.tmAscent;
  }
  return m;
}

RECT EditControl::FormatRect() const {
  RECT r = Windows().ClientRect(window_);
  r.left += leftMargin_;
  r.right = std::max(r.left, r.right - rightMargin_);
  if (!Multiline()) {
    // One line, centred in the height it has.
    const int32_t height = FontMetrics().lineHeight;
    r.top = std::max(0, (r.Height() - height) / 2);
    r.bottom = r.top + height;
  }
  return r;
}

int32_t EditControl::VisibleLines() const {
  return std::max(1, FormatRect().Height() / FontMetrics().lineHeight);
}

int32_t EditControl::XOfIndex(size_t index) const {
  const size_t line = LineOf(index);
  return TextWidth(DisplayText(LineStart(line), std::min(index, LineEnd(line))));
}

size_t EditControl::IndexAtX(size_t line, int32_t x) const {
  const size_t start = LineStart(line);
  const size_t end = LineEnd(line);
  if (x <= 0 || start == end) return start;
  const std::vector<uint32_t> stops = CharacterStops(std::u16string_view(text_).substr(start, end - start));
  // The first stop at or right of x, then the nearer of it and the one before.
  size_t lo = 0;
  size_t hi = stops.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (TextWidth(DisplayText(start, start + stops[mid])) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= stops.size()) return end;
  if (lo == 0) return start;
  const int32_t right = TextWidth(DisplayText(start, start + stops[lo]));
  const int32_t left = TextWidth(DisplayText(start, start + stops[lo - 1]));
  return start + ((x - left) < (right - x) ? stops[lo - 1] : stops[lo]);
}

namespace {

int32_t AlignOffset(uint32_t style, int32_t room, int32_t width) {
  if (width >= room) return 0;
  if (style & ES_RIGHT) return room - width;
  if (style & ES_CENTER) return (room - width) / 2;
  return 0;
}

}  // namespace

size_t EditControl::IndexFromPoint(POINT p) const {
  const RECT format = FormatRect();
  size_t line = 0;
  if (Multiline()) {
    const int32_t height = FontMetrics().lineHeight;
    const int64_t row = p.y < format.top ? -1 : (p.y - format.top) / height;
    line = size_t(std::clamp<int64_t>(int64_t(firstLine_) + row, 0, int64_t(LineCount()) - 1));
  }
  const int32_t width = TextWidth(DisplayText(LineStart(line), LineEnd(line)));
  const int32_t x = p.x - format.left + xOffset_ - AlignOffset(Style(), format.Width(), width);
  return IndexAtX(line, x);
}

void EditControl::ScrollToCaret() {
  const RECT format = FormatRect();
  if (Multiline()) {
    const size_t line = LineOf(caret_);
    const auto visible = size_t(VisibleLines());
    if (line < firstLine_) {
      ScrollLines(int64_t(line) - int64_t(firstLine_));
    } else if (line >= firstLine_ + visible) {
      ScrollLines(int64_t(line + 1 - visible) - int64_t(firstLine_));
    }
  }
  if (Wraps()) {
    xOffset_ = 0;
  } else {
    const int32_t room = format.Width();
    const int32_t x = XOfIndex(caret_);
    if (x < xOffset_) {
      xOffset_ = std::max(0, x - room / 3);
    } else if (x > xOffset_ + room - 1) {
      xOffset_ = std::max(0, x - room + room / 3);
    }
  }
  UpdateScrollBars();
}

void EditControl::ScrollLines(int64_t delta) {
  const int64_t lines = int64_t(LineCount());
  const int64_t last = std::max<int64_t>(0, lines - VisibleLines());
  const auto target = size_t(std::clamp<int64_t>(int64_t(firstLine_) + delta, 0, last));
  if (target == firstLine_) return;
  firstLine_ = target;
  InvalidateAll();
  UpdateScrollBars();
  Notify(EN_VSCROLL);
}

void EditControl::ScrollX(int32_t x) {
  const int32_t last = std::max(0, MaxLineWidth() - FormatRect().Width());
  // The caret may have taken the view past the last page; stay there.
  const int32_t target = std::clamp(x, 0, std::max(last, xOffset_));
  if (target == xOffset_) return;
  xOffset_ = target;
  InvalidateAll();
  UpdateScrollBars();
  Notify(EN_HSCROLL);
}

int32_t EditControl::MaxLineWidth() const {
  EnsureLines();
  if (maxWidth_ < 0) {
    maxWidth_ = 0;
    for (size_t line = 0; line < lineStarts_.size(); ++line) {
      maxWidth_ = std::max(maxWidth_, TextWidth(DisplayText(LineStart(line), LineEnd(line))));
    }
  }
  return maxWidth_;
}

int32_t EditControl::ThumbPosition(int bar, uint16_t low16) const {
  // The message carries 16 bits; the bar's own tracking position has all
  // of them, when it is the one the message speaks of.
  SCROLLINFO info;
  info.fMask = SIF_TRACKPOS;
  if (Windows().GetScrollInfo(window_, bar, info) && uint16_t(info.nTrackPos) == low16) return info.nTrackPos;
  return low16;
}

void EditControl::UpdateScrollBars() {
  // Only bars the box was given (by its style or ShowScrollBar) follow the
  // text; they stay while the text fits, disabled.
  if (!Multiline() || updatingBars_) return;
  WindowSystem& w = Windows();
  updatingBars_ = true;
  auto keep = [&](int bar, int32_t max, int32_t page, int32_t pos) {
    SCROLLINFO now;
    now.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (!w.GetScrollInfo(window_, bar, now)) return false;
    const uint32_t wantedPage = uint32_t(std::max(1, page));
    if (now.nMin == 0 && now.nMax == max && now.nPage == wantedPage && now.nPos == pos) return true;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = max;
    info.nPage = wantedPage;
    info.nPos = pos;
    w.SetScrollInfo(window_, bar, info, true);
    return w.IsWindow(window_);
  };
  bool alive = true;
  if (Style() & WS_VSCROLL) {
    alive = keep(SB_VERT, int32_t(std::max<size_t>(LineCount(), 1) - 1), VisibleLines(), int32_t(firstLine_));
  }
  if (alive && (Style() & WS_HSCROLL)) {
    alive = keep(SB_HORZ, std::max(0, MaxLineWidth() - 1), FormatRect().Width(), xOffset_);
  }
  if (alive) updatingBars_ = false;
}

void EditControl::Paint() {
  WindowSystem& w = Windows();
  Graphics& g = Draw();
  PAINTSTRUCT ps;
  const ObjectHandle dc = w.BeginPaint(window_, ps);
  if (!dc) return;
  const uint32_t style = Style();
  const bool enabled = w.IsEnabled(window_);
  // Read-only and disabled boxes take the static colours, as dialogs expect.
  const bool staticLook = (style & ES_READONLY) || !enabled;
  const ObjectHandle brush = ParentBrush(staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
  if (!w.IsWindow(window_)) return;
  const RECT client = w.ClientRect(window_);
  g.FillRect(dc, client, brush);
  const COLORREF textColor = enabled ? g.GetTextColor(dc) : w.SystemColor(COLOR_GRAYTEXT);
  g.SelectObject(dc, FontOrDefault());
  g.SetBkMode(dc, TRANSPARENT);
  const RECT format = FormatRect();
  g.SaveDC(dc);
  g.IntersectClipRect(dc, format.left, format.top, format.right, format.bottom);
  const Metrics metrics = FontMetrics();
  const bool showSelection = focused_ || (style & ES_NOHIDESEL);
  const size_t visible = size_t(VisibleLines()) + 1;
  const size_t last = std::min(LineCount(), firstLine_ + visible);
  for (size_t line = Multiline() ? firstLine_ : 0; line < last; ++line) {
    const size_t start = LineStart(line);
    const size_t end = LineEnd(line);
    const std::u16string shown = DisplayText(start, end);
    const int32_t top = format.top + int32_t(line - (Multiline() ? firstLine_ : 0)) * metrics.lineHeight;
    const int32_t left = format.left - xOffset_ + AlignOffset(style, format.Width(), TextWidth(shown));
    RECT row{left, top, left + TextWidth(shown) + 1, top + metrics.lineHeight};
    g.SetTextColor(dc, textColor);
    g.DrawText(dc, shown, row, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    const size_t selFrom = std::max(SelStart(), start);
    const size_t selTo = std::min(SelEnd(), end);
    if (showSelection && selFrom < selTo) {
      const int32_t x0 = left + TextWidth(DisplayText(start, selFrom));
      const int32_t x1 = left + TextWidth(DisplayText(start, selTo));
      RECT band{x0, top, x1, top + metrics.lineHeight};
      g.FillRect(dc, band, g.GetSysColorBrush(COLOR_HIGHLIGHT));
      g.SetTextColor(dc, w.SystemColor(COLOR_HIGHLIGHTTEXT));
      g.DrawText(dc, DisplayText(selFrom, selTo), band, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
    if (focused_ && LineOf(caret_) == line) {
      const int32_t x = left + TextWidth(DisplayText(start, caret_));
      const RECT caret{x, top, x + 1, top + metrics.lineHeight};
      g.FillRect(dc, caret, g.GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  }
  g.RestoreDC(dc, -1);
  w.EndPaint(window_, ps);
}

}  // namespace bh::platform
