#include "winsys/controls/Controls.h"

#include "winsys/controls/ControlClasses.h"

namespace bh::platform {
namespace {

ControlLibrary* current = nullptr;

}  // namespace

Control::Control(ControlLibrary& library, WindowHandle window) : library_(library), window_(window) {}

WindowSystem& Control::Windows() const { return library_.Windows(); }
Graphics& Control::Draw() const { return library_.Draw(); }

bool Control::Notify(uint16_t code) {
  WindowSystem& w = Windows();
  const WindowHandle parent = w.Parent(window_);
  const auto id = uint32_t(w.GetLong(window_, GWLP_ID));
  if (parent) w.Send(parent, WM_COMMAND, MakeWParam(id, code), intptr_t(window_));
  return w.IsWindow(window_);
}

intptr_t Control::NotifyParent(NMHDR& header) {
  WindowSystem& w = Windows();
  header.hwndFrom = window_;
  header.idFrom = uintptr_t(w.GetLong(window_, GWLP_ID));
  const WindowHandle parent = w.Parent(window_);
  return parent ? w.Send(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<intptr_t>(&header)) : 0;
}

ObjectHandle Control::ParentBrush(uint32_t message, ObjectHandle dc) {
  WindowSystem& w = Windows();
  const WindowHandle parent = w.Parent(window_);
  intptr_t brush = parent ? w.Send(parent, message, dc, intptr_t(window_)) : 0;
  if (brush == 0) brush = w.DefaultProcedure(window_, message, dc, intptr_t(window_));
  return ObjectHandle(brush);
}

ObjectHandle Control::FontOrDefault() const {
  return font_ ? font_ : Draw().GetStockObject(DEFAULT_GUI_FONT);
}

bool Control::HandleFont(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
  if (message == WM_SETFONT) {
    font_ = ObjectHandle(wParam);
    if (LoWord(uintptr_t(lParam))) InvalidateAll();
    result = 0;
    return true;
  }
  if (message == WM_GETFONT) {
    result = intptr_t(font_);
    return true;
  }
  return false;
}

int32_t Control::FontHeight() const {
  Graphics& g = Draw();
  const ObjectHandle dc = library_.MeasureDc();
  g.SelectObject(dc, FontOrDefault());
  TEXTMETRICW tm;
  return g.GetTextMetrics(dc, tm) && tm.tmHeight > 0 ? tm.tmHeight : 16;
}

int32_t Control::MeasureText(std::u16string_view text) const {
  if (text.empty()) return 0;
  Graphics& g = Draw();
  const ObjectHandle dc = library_.MeasureDc();
  g.SelectObject(dc, FontOrDefault());
  SIZE size;
  g.GetTextExtentPoint(dc, text, size);
  return size.cx;
}

ObjectHandle ControlLibrary::MeasureDc() {
  if (!measureDc_) measureDc_ = graphics_.CreateCompatibleDC(0);
  return measureDc_;
}

ControlLibrary::ControlLibrary(WindowSystem& windows, Graphics& graphics)
    : windows_(windows), graphics_(graphics), previous_(current) {
  current = this;
  struct ClassEntry {
    const char16_t* name;
    WindowProcedure procedure;
    uint32_t style;
    int background;
  };
  const ClassEntry entries[] = {
      {u"Button", &Procedure<ButtonControl>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0},
      {u"Static", &Procedure<StaticControl>, CS_DBLCLKS, 0},
      {u"Edit", &Procedure<EditControl>, CS_DBLCLKS, 0},
      {u"msctls_updown32", &Procedure<UpDownControl>, 0, 0},
      {u"msctls_trackbar32", &Procedure<TrackbarControl>, 0, 0},
      {u"ComboBox", &Procedure<ComboControl>, CS_DBLCLKS, 0},
      {u"ComboLBox", &Procedure<ComboListControl>, CS_SAVEBITS, 0},
      {u"#32768", &Procedure<PopupMenuControl>, CS_SAVEBITS, 0},
      {u"tooltips_class32", &Procedure<TooltipControl>, CS_SAVEBITS, 0},
      {WindowSystem::kTrayPopupClass, &Procedure<TrayPopupControl>, CS_SAVEBITS, 0},
      {kMessageBoxClass, &Procedure<MessageBoxControl>, 0, COLOR_BTNFACE + 1},
      {u"SysListView32", &Procedure<ListViewControl>, CS_DBLCLKS, 0},
      {u"SysHeader32", &Procedure<HeaderControl>, CS_DBLCLKS, 0},
      {u"SysTabControl32", &Procedure<TabControl>, CS_DBLCLKS, 0},
      {u"ToolbarWindow32", &Procedure<ToolbarControl>, CS_DBLCLKS, 0},
      {u"msctls_progress32", &Procedure<ProgressControl>, 0, 0},
  };
  for (const ClassEntry& e : entries) {
    WNDCLASSEXW c;
    c.style = e.style;
    c.lpfnWndProc = e.procedure;
    c.lpszClassName = e.name;
    c.hCursor = windows.LoadCursor(e.procedure == &Procedure<EditControl> ? IDC_IBEAM : IDC_ARROW);
    c.hbrBackground = ObjectHandle(e.background);
    windows.RegisterWindowClass(c);
  }
  windows.SetMessageBoxRunner(&RunMessageBox);
}

ControlLibrary::~ControlLibrary() {
  windows_.SetMessageBoxRunner(nullptr);
  if (measureDc_) graphics_.DeleteDC(measureDc_);
  if (current == this) current = previous_;
}

ControlLibrary* ControlLibrary::Current() { return current; }

Control* ControlLibrary::Find(WindowHandle window) const {
  const auto it = controls_.find(window);
  return it == controls_.end() ? nullptr : it->second.get();
}

template <class T>
intptr_t ControlLibrary::Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ControlLibrary* library = current;
  if (!library) return 0;
  return library->Dispatch(window, message, wParam, lParam,
                           [](ControlLibrary& l, WindowHandle w) -> std::unique_ptr<Control> {
                             return std::make_unique<T>(l, w);
                           });
}

intptr_t ControlLibrary::Dispatch(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  Maker make) {
  auto it = controls_.find(window);
  if (it == controls_.end()) {
    if (message != WM_NCCREATE) return windows_.DefaultProcedure(window, message, wParam, lParam);
    it = controls_.emplace(window, make(*this, window)).first;
  }
  Control* control = it->second.get();
  ++depth_;
  const intptr_t result = control->Handle(message, wParam, lParam);
  --depth_;
  if (message == WM_NCDESTROY) {
    auto found = controls_.find(window);
    if (found != controls_.end() && found->second.get() == control) {
      finished_.push_back(std::move(found->second));
      controls_.erase(found);
    }
  }
  if (depth_ == 0) finished_.clear();
  return result;
}

}  // namespace bh::platform
