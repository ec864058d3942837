#include "winsys/window/WindowSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/ClockSource.h"
#include "platform/ModalLoop.h"
#include "platform/WindowTable.h"
#include "winsys/window/WindowData.h"

namespace bh::platform {

namespace {

WindowSystem* current = nullptr;

// The message that carries one piece of display input to the input window.
constexpr uint32_t kMsgDisplayInput = WM_USER - 1;

}  // namespace

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return r.Empty() ? RECT{} : r;
}

RECT Union(const RECT& a, const RECT& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, int32_t dx, int32_t dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

std::vector<RECT> SubtractRect(const std::vector<RECT>& list, const RECT& cut) {
  std::vector<RECT> out;
  for (const RECT& r : list) {
    const RECT i = Intersect(r, cut);
    if (i.Empty()) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
  }
  return out;
}

RECT BoundingBox(const std::vector<RECT>& list) {
  RECT box{};
  for (const RECT& r : list) box = Union(box, r);
  return box;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return out;
}

WindowSystem::WindowSystem(MessageQueue& queue, DisplayBackend& backend) : queue_(queue), backend_(backend) {
  constexpr auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
  const uint32_t colors[kSystemColorCount] = {
      rgb(0xC8, 0xC8, 0xC8), rgb(0, 0, 0),          rgb(0x99, 0xB4, 0xD1), rgb(0xBF, 0xCD, 0xDB),
      rgb(0xF0, 0xF0, 0xF0), rgb(0xFF, 0xFF, 0xFF), rgb(0x64, 0x64, 0x64), rgb(0, 0, 0),
      rgb(0, 0, 0),          rgb(0, 0, 0),          rgb(0xB4, 0xB4, 0xB4), rgb(0xF4, 0xF7, 0xFC),
      rgb(0xAB, 0xAB, 0xAB), rgb(0x00, 0x78, 0xD7), rgb(0xFF, 0xFF, 0xFF), rgb(0xF0, 0xF0, 0xF0),
      rgb(0xA0, 0xA0, 0xA0), rgb(0x6D, 0x6D, 0x6D), rgb(0, 0, 0),          rgb(0x43, 0x4E, 0x54),
      rgb(0xFF, 0xFF, 0xFF), rgb(0x69, 0x69, 0x69), rgb(0xE3, 0xE3, 0xE3), rgb(0, 0, 0),
      rgb(0xFF, 0xFF, 0xE1), rgb(0, 0, 0),          rgb(0x00, 0x66, 0xCC), rgb(0xB9, 0xD1, 0xEA),
      rgb(0xD7, 0xE4, 0xF2), rgb(0x33, 0x99, 0xFF), rgb(0xF0, 0xF0, 0xF0)};
  std::copy(std::begin(colors), std::end(colors), systemColors_);
  inputWindow_ = queue_.CreateWindow(&WindowSystem::TableProcedure, this);
  queue_.SetDisplayInput(this);
  previous_ = current;
  current = this;
  backend_.Attach(this);
}

WindowSystem::~WindowSystem() {
  std::vector<WindowHandle> roots;
  for (const auto& [handle, data] : windows_) {
    if (!data->destroyed && !data->IsChild()) roots.push_back(handle);
  }
  for (WindowHandle h : roots) DestroyWindow(h);
  backend_.Attach(nullptr);
  queue_.SetDisplayInput(nullptr);
  queue_.DestroyWindow(inputWindow_);
  current = previous_;
}

WindowSystem* WindowSystem::Current() { return current; }

uint32_t WindowSystem::NowTick() const { return GetClockSource().ReadTickMilliseconds(); }

// --- Classes ---

uint16_t WindowSystem::RegisterWindowClass(const WNDCLASSEXW& windowClass) {
  if (!windowClass.lpszClassName || !windowClass.lpszClassName[0]) return 0;
  const std::u16string name(windowClass.lpszClassName);
  if (FindClass(name)) return 0;
  auto data = std::make_unique<ClassData>();
  data->name = name;
  data->folded = FoldCase(name);
  data->info = windowClass;
  data->info.lpszClassName = data->name.c_str();
  data->info.lpszMenuName = nullptr;
  data->atom = uint16_t(0xC000 + classes_.size());
  classes_.push_back(std::move(data));
  return classes_.back()->atom;
}

const WindowSystem::ClassData* WindowSystem::FindClass(std::u16string_view name) const {
  const std::u16string folded = FoldCase(name);
  for (const auto& c : classes_) {
    if (c->folded == folded) return c.get();
  }
  return nullptr;
}

bool WindowSystem::ClassInfo(std::u16string_view name, WNDCLASSEXW& out) const {
  const ClassData* c = FindClass(name);
  if (!c) return false;
  out = c->info;
  return true;
}

// --- The window tree ---

WindowSystem::WindowData* WindowSystem::Find(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowSystem::WindowData* WindowSystem::FindAlive(WindowHandle window) const {
  WindowData* d = Find(window);
  return d && !d->destroyed ? d : nullptr;
}

bool WindowSystem::IsWindow(WindowHandle window) const { return FindAlive(window) != nullptr; }

bool WindowSystem::IsTopLevel(const WindowData& data) const { return !data.IsChild() && !data.messageOnly; }

WindowSystem::WindowData* WindowSystem::TopLevelOf(WindowData* data) const {
  while (data && data->IsChild()) data = Find(data->parent);
  return data;
}

bool WindowSystem::InSubtree(WindowHandle window, WindowHandle root) const {
  for (WindowData* d = Find(window); d; d = d->IsChild() ? Find(d->parent) : nullptr) {
    if (d->handle == root) return true;
  }
  return false;
}

std::u16string WindowSystem::ClassName(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d ? d->windowClass->name : std::u16string();
}

WindowHandle WindowSystem::Parent(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  return d->IsChild() ? d->parent : d->owner;
}

WindowHandle WindowSystem::Ancestor(WindowHandle window, uint32_t kind) const {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  switch (kind) {
    case GA_PARENT:
      return d->IsChild() ? d->parent : 0;
    case GA_ROOT:
      return TopLevelOf(d)->handle;
    case GA_ROOTOWNER: {
      WindowData* t = TopLevelOf(d);
      while (t->owner && FindAlive(t->owner)) t = Find(t->owner);
      return t->handle;
    }
  }
  return 0;
}

bool WindowSystem::IsChild(WindowHandle parent, WindowHandle window) const {
  return window != parent && IsWindow(window) && InSubtree(window, parent);
}

std::vector<WindowHandle> WindowSystem::Children(WindowHandle window) const {
  WindowData* d = FindAlive(window);
  return d ? d->children : std::vector<WindowHandle>();
}

std::vector<WindowHandle> WindowSystem::TopLevelWindows() const { return topLevels_; }

WindowHandle WindowSystem::Related(WindowHandle window, uint32_t relation) const {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  if (relation == GW_CHILD) return d->children.empty() ? 0 : d->children.front();
  if (relation == GW_OWNER) return d->IsChild() ? 0 : d->owner;
  if (relation == GW_ENABLEDPOPUP) {
    for (WindowHandle h : topLevels_) {
      WindowData* t = Find(h);
      if (t->owner == window && t->Visible() && !t->Disabled()) return h;
    }
    return 0;
  }
  const std::vector<WindowHandle>* siblings = &topLevels_;
  if (d->IsChild()) siblings = &Find(d->parent)->children;
  if (d->messageOnly || siblings->empty()) return 0;
  auto it = std::find(siblings->begin(), siblings->end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings->front();
    case GW_HWNDLAST:
      return siblings->back();
    case GW_HWNDNEXT:
      return it == siblings->end() || it + 1 == siblings->end() ? 0 : *(it + 1);
    case GW_HWNDPREV:
      return it == siblings->begin() || it == siblings->end() ? 0 : *(it - 1);
  }
  return 0;
}

void WindowSystem::InsertTopLevel(WindowData& data, WindowHandle after) {
  std::erase(topLevels_, data.handle);
  if (after == HWND_TOPMOST) {
    data.exStyle |= WS_EX_TOPMOST;
    after = HWND_TOP;
  } else if (after == HWND_NOTOPMOST) {
    data.exStyle &= ~WS_EX_TOPMOST;
    after = HWND_TOP;
  }
  const bool topmost = (data.exStyle & WS_EX_TOPMOST) != 0;
  auto isTopmost = [&](WindowHandle h) { return (Find(h)->exStyle & WS_EX_TOPMOST) != 0; };
  size_t index = 0;
  if (after == HWND_TOP) {
    if (!topmost) {
      while (index < topLevels_.size() && isTopmost(topLevels_[index])) ++index;
    }
  } else if (after == HWND_BOTTOM) {
    index = topLevels_.size();
  } else {
    auto it = std::find(topLevels_.begin(), topLevels_.end(), after);
    index = it == topLevels_.end() ? 0 : size_t(it - topLevels_.begin()) + 1;
  }
  topLevels_.insert(topLevels_.begin() + std::ptrdiff_t(index), data.handle);
  // Owned windows stay above their owner.
  auto indexOf = [&](WindowHandle h) {
    return size_t(std::find(topLevels_.begin(), topLevels_.end(), h) - topLevels_.begin());
  };
  if (data.owner) {
    const size_t own = indexOf(data.owner);
    if (own < topLevels_.size() && own < indexOf(data.handle)) {
      std::erase(topLevels_, data.handle);
      topLevels_.insert(topLevels_.begin() + std::ptrdiff_t(own), data.handle);
    }
  }
  std::vector<WindowHandle> owned;
  for (WindowHandle h : topLevels_) {
    if (h != data.handle && Find(h)->owner == data.handle && indexOf(h) > indexOf(data.handle)) owned.push_back(h);
  }
  for (WindowHandle h : owned) {
    std::erase(topLevels_, h);
    topLevels_.insert(topLevels_.begin() + std::ptrdiff_t(indexOf(data.handle)), h);
  }
}

void WindowSystem::RemoveFromParent(WindowData& data) {
  if (data.IsChild()) {
    if (WindowData* p = Find(data.parent)) std::erase(p->children, data.handle);
  } else {
    std::erase(topLevels_, data.handle);
  }
}

WindowHandle WindowSystem::CreateWindow(uint32_t exStyle, std::u16string_view className, std::u16string_view title,
                                        uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                        WindowHandle parentOrOwner, uintptr_t menuOrId, void* createParam) {
  CheckThread();
  const ClassData* windowClass = FindClass(className);
  if (!windowClass) return 0;
  const bool child = (style & WS_CHILD) != 0;
  const bool messageOnly = parentOrOwner == HWND_MESSAGE;
  WindowData* related = nullptr;
  if (parentOrOwner && !messageOnly) {
    related = FindAlive(parentOrOwner);
    if (!related) return 0;
  }
  if (child && !related) return 0;

  auto data = std::make_unique<WindowData>();
  WindowData& d = *data;
  d.windowClass = windowClass;
  d.style = style & ~WS_VISIBLE;
  d.exStyle = exStyle;
  d.messageOnly = messageOnly;
  d.procedure = reinterpret_cast<intptr_t>(windowClass->info.lpfnWndProc);
  d.extra.assign(size_t(std::max(0, windowClass->info.cbWndExtra)), 0);
  if (child) {
    d.parent = related->handle;
    d.id = menuOrId;
  } else if (related) {
    d.owner = TopLevelOf(related)->handle;
    if (related->IsChild()) d.ownerChild = related->handle;
  }

  constexpr int32_t kUseDefault = int32_t(0x80000000u);
  if (!child && !messageOnly) {
    const MONITORINFO primary = [&] {
      MONITORINFO info;
      MonitorInfo(PrimaryMonitor(), info);
      return info;
    }();
    const int32_t step = 26 * (createdTopLevels_++ % 8);
    if (x == kUseDefault) {
      x = primary.rcWork.left + step;
      y = primary.rcWork.top + step;
    }
    if (width == kUseDefault) {
      width = primary.rcWork.Width() * 3 / 4;
      height = primary.rcWork.Height() * 3 / 4;
    }
  }
  if (x == kUseDefault) x = y = 0;
  if (width == kUseDefault) width = height = 0;
  d.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  d.normalRect = d.rect;

  const WindowHandle handle = WindowTable::Get().Create(queue_, &WindowSystem::TableProcedure, this);
  d.handle = handle;
  windows_[handle] = std::move(data);
  if (child) {
    related->children.push_back(handle);
  } else if (!messageOnly) {
    InsertTopLevel(d, HWND_TOP);
  }
  UpdateClientInsets(d);
  if (IsTopLevel(d)) {
    d.buffer = std::make_unique<BackBuffer>();
    ResizeBuffer(d);
  }

  const std::u16string name(title);
  const std::u16string classText(className);
  CREATESTRUCTW create;
  create.lpCreateParams = createParam;
  create.hMenu = menuOrId;
  create.hwndParent = parentOrOwner;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = style;
  create.lpszName = name.c_str();
  create.lpszClass = classText.c_str();
  create.dwExStyle = exStyle;
  if (!Send(handle, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&create))) {
    DestroyWindow(handle);
    return 0;
  }
  if (Send(handle, WM_CREATE, 0, reinterpret_cast<intptr_t>(&create)) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  WindowData* made = FindAlive(handle);
  if (!made) return 0;
  if (!messageOnly) {
    const RECT client = made->ClientArea();
    Send(handle, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
    if (!(made = FindAlive(handle))) return 0;
    Send(handle, WM_MOVE, 0, MakeLParam(made->rect.left + made->insets.left, made->rect.top + made->insets.top));
    if (!(made = FindAlive(handle))) return 0;
    if (IsTopLevel(*made)) backend_.TopLevelChanged(handle);
    if (style & WS_VISIBLE) ShowWindow(handle, child ? SW_SHOWNA : SW_SHOW);
  }
  return IsWindow(handle) ? handle : 0;
}

bool WindowSystem::DestroyWindow(WindowHandle window) {
  CheckThread();
  WindowData* d = FindAlive(window);
  if (!d || d->destroying) return false;
  d->destroying = true;

  // Owned windows first, and popups that belong to a child in this tree.
  std::vector<WindowHandle> owned;
  for (WindowHandle h : topLevels_) {
    WindowData* t = Find(h);
    if (t->owner == window || (t->ownerChild && InSubtree(t->ownerChild, window))) owned.push_back(h);
  }
  for (WindowHandle h : owned) DestroyWindow(h);
  if (!(d = FindAlive(window))) return true;

  if (d->Visible()) {
    SetPosition(window, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    if (!(d = FindAlive(window))) return true;
  }
  if (active_ && InSubtree(active_, window)) ActivateSomeOther(window);
  if (focus_ && InSubtree(focus_, window)) SetFocusInternal(0);
  if (capture_ && InSubtree(capture_, window)) {
    capture_ = 0;
    backend_.CaptureChanged(0);
  }

  DestroyTree(*d, true);
  if ((d = Find(window))) NcDestroyTree(*d);
  return true;
}

void WindowSystem::DestroyTree(WindowData& data, bool /*first*/) {
  const WindowHandle handle = data.handle;
  data.destroying = true;
  Send(handle, WM_DESTROY, 0, 0);
  WindowData* d = Find(handle);
  if (!d) return;
  const std::vector<WindowHandle> children = d->children;
  for (WindowHandle c : children) {
    if (WindowData* cd = FindAlive(c)) DestroyTree(*cd, false);
  }
}

void WindowSystem::NcDestroyTree(WindowData& data) {
  const WindowHandle handle = data.handle;
  const std::vector<WindowHandle> children = data.children;
  for (WindowHandle c : children) {
    if (WindowData* cd = FindAlive(c)) NcDestroyTree(*cd);
  }
  if (!FindAlive(handle)) return;
  Send(handle, WM_NCDESTROY, 0, 0);
  if (WindowData* d = FindAlive(handle)) Forget(*d);
}

void WindowSystem::Forget(WindowData& data) {
  const WindowHandle handle = data.handle;
  data.destroyed = true;
  queue_.DestroyWindow(handle);
  RemoveFromParent(data);
  data.children.clear();
  if (data.counted) {
    data.counted = false;
    --dirtyWindows_;
  }
  for (auto it = hooks_.begin(); it != hooks_.end();) {
    it = it->second->window == handle ? hooks_.erase(it) : std::next(it);
  }
  if (focus_ == handle) focus_ = 0;
  if (active_ == handle) active_ = 0;
  if (lastActive_ == handle) lastActive_ = 0;
  if (capture_ == handle) {
    capture_ = 0;
    backend_.CaptureChanged(0);
  }
  if (leaveTracked_ == handle) leaveTracked_ = 0;
  if (lastClick_.window == handle) lastClick_.valid = false;
  const bool topLevel = IsTopLevel(data);
  if (data.depth == 0) windows_.erase(handle);
  if (topLevel) backend_.TopLevelDestroyed(handle);
}

void WindowSystem::ReleaseIfUnused(WindowHandle window) {
  WindowData* d = Find(window);
  if (d && d->destroyed && d->depth == 0) windows_.erase(window);
}

// --- Window values ---

intptr_t WindowSystem::GetLong(WindowHandle window, int index) const {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return d->procedure;
    case GWLP_HINSTANCE:
      return 0;
    case GWLP_HWNDPARENT:
      return d->IsChild() ? d->parent : d->owner;
    case GWLP_ID:
      return intptr_t(d->id);
    case GWL_STYLE:
      return intptr_t(d->style);
    case GWL_EXSTYLE:
      return intptr_t(d->exStyle);
    case GWLP_USERDATA:
      return d->userData;
  }
  if (index < 0 || size_t(index) + sizeof(intptr_t) > d->extra.size()) return 0;
  intptr_t value;
  std::memcpy(&value, d->extra.data() + index, sizeof value);
  return value;
}

intptr_t WindowSystem::SetLong(WindowHandle window, int index, intptr_t value) {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  intptr_t old = GetLong(window, index);
  switch (index) {
    case GWLP_WNDPROC:
      d->procedure = value;
      return old;
    case GWLP_HWNDPARENT:
      if (!d->IsChild() && !d->messageOnly) {
        WindowData* o = FindAlive(WindowHandle(value));
        d->owner = o ? TopLevelOf(o)->handle : 0;
        d->ownerChild = o && o->IsChild() ? o->handle : 0;
      }
      return old;
    case GWLP_ID:
      d->id = uintptr_t(value);
      return old;
    case GWLP_USERDATA:
      d->userData = value;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      STYLESTRUCT change{uint32_t(old), uint32_t(value)};
      Send(window, WM_STYLECHANGING, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&change));
      if (!(d = FindAlive(window))) return 0;
      (index == GWL_STYLE ? d->style : d->exStyle) = change.styleNew;
      const STYLESTRUCT done{uint32_t(old), change.styleNew};
      Send(window, WM_STYLECHANGED, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&done));
      return old;
    }
  }
  if (index < 0 || size_t(index) + sizeof(intptr_t) > d->extra.size()) return 0;
  std::memcpy(d->extra.data() + index, &value, sizeof value);
  return old;
}

std::u16string WindowSystem::Text(WindowHandle window) {
  const intptr_t length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::u16string text(size_t(length) + 1, u'\0');
  const intptr_t got = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
  text.resize(size_t(std::clamp<intptr_t>(got, 0, length)));
  return text;
}

bool WindowSystem::SetText(WindowHandle window, std::u16string_view text) {
  const std::u16string copy(text);
  return Send(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(copy.c_str())) != 0;
}

ObjectHandle WindowSystem::Icon(WindowHandle window, bool big) const {
  WindowData* d = FindAlive(window);
  return d ? (big ? d->bigIcon : d->smallIcon) : 0;
}

// --- Procedures and messages ---

intptr_t WindowSystem::CallWindow(WindowData& data, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const WindowHandle handle = data.handle;
  if (watcher_) watcher_->OnMessageStart(handle, message, wParam, lParam, callDepth_);
  ++data.depth;
  ++callDepth_;
  const intptr_t result = CallProcedure(data.procedure, handle, message, wParam, lParam);
  --callDepth_;
  if (watcher_) watcher_->OnMessageResult(result);
  if (WindowData* d = Find(handle)) {
    --d->depth;
    ReleaseIfUnused(handle);
  }
  return result;
}

intptr_t WindowSystem::Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  CheckThread();
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  return CallWindow(*d, message, wParam, lParam);
}

bool WindowSystem::Post(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (window == HWND_BROADCAST) {
    for (WindowHandle h : topLevels_) Post(h, message, wParam, lParam);
    return true;
  }
  WindowTable::Entry entry;
  if (window != 0 && !WindowTable::Get().Find(window, entry)) return false;
  Message m{window, message, wParam, lParam};
  m.time = GetClockSource().ReadTickMilliseconds();
  m.x = cursorX_.load();
  m.y = cursorY_.load();
  queue_.Post(m);
  return true;
}

void WindowSystem::PostQuit(int32_t exitCode) { queue_.PostQuit(exitCode); }

bool WindowSystem::GetMessage(Message& out) {
  CheckThread();
  return queue_.Get(out);
}

bool WindowSystem::PeekMessage(Message* out, PeekMode mode) {
  CheckThread();
  return queue_.Peek(out, mode);
}

intptr_t WindowSystem::DispatchMessage(const Message& message) {
  CheckThread();
  return queue_.Dispatch(message);
}

intptr_t WindowSystem::CallProcedure(intptr_t procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
  auto it = hooks_.find(procedure);
  if (it != hooks_.end()) {
    Hook* hook = it->second.get();
    const intptr_t next = hook->next;
    if (hook->removed || hook->window != window) return CallProcedure(next, window, message, wParam, lParam);
    // Copied: the hook may remove itself while it runs.
    const ProcedureHook function = hook->function;
    return function(window, message, wParam, lParam, next);
  }
  if (procedure == 0) return DefaultProcedure(window, message, wParam, lParam);
  return reinterpret_cast<WindowProcedure>(procedure)(window, message, wParam, lParam);
}

intptr_t WindowSystem::AddProcedureHook(WindowHandle window, ProcedureHook hook) {
  WindowData* d = FindAlive(window);
  if (!d) return 0;
  auto entry = std::make_unique<Hook>();
  entry->window = window;
  entry->function = std::move(hook);
  entry->next = d->procedure;
  const intptr_t value = reinterpret_cast<intptr_t>(entry.get());
  hooks_[value] = std::move(entry);
  d->procedure = value;
  return value;
}

void WindowSystem::RemoveProcedureHook(WindowHandle window, intptr_t hook) {
  auto it = hooks_.find(hook);
  if (it == hooks_.end() || it->second->window != window) return;
  WindowData* d = FindAlive(window);
  if (d && d->procedure == hook) {
    // Out of the slot, together with the pass-throughs right behind it.
    intptr_t next = it->second->next;
    hooks_.erase(it);
    for (auto behind = hooks_.find(next); behind != hooks_.end() && behind->second->removed;
         behind = hooks_.find(next)) {
      next = behind->second->next;
      hooks_.erase(behind);
    }
    d->procedure = next;
  } else {
    // A later procedure saved this hook as the one to call on: keep it as
    // a pass-through so that chain stays whole.
    it->second->removed = true;
  }
}

uint32_t WindowSystem::RegisterMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  std::lock_guard lock(registeredMutex_);
  auto [it, added] = registered_.emplace(FoldCase(name), nextRegistered_);
  if (added) ++nextRegistered_;
  return it->second;
}

uintptr_t WindowSystem::SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
  if (!FindAlive(window)) return 0;
  queue_.SetTimer(window, uint32_t(id), std::max<uint32_t>(periodMs, 10));
  return id ? id : 1;
}

bool WindowSystem::KillTimer(WindowHandle window, uintptr_t id) { return queue_.KillTimer(window, uint32_t(id)); }

// --- The queue's side ---

intptr_t WindowSystem::TableProcedure(void* context, const Message& message) {
  auto* self = static_cast<WindowSystem*>(context);
  if (message.window == self->inputWindow_) {
    if (message.id != kMsgDisplayInput || self->takenInput_.empty()) return 0;
    const RawInput input = self->takenInput_.front();
    self->takenInput_.erase(self->takenInput_.begin());
    self->ProcessInput(input);
    return 0;
  }
  return self->DispatchQueued(message);
}

intptr_t WindowSystem::DispatchQueued(const Message& message) {
  WindowData* d = FindAlive(message.window);
  if (!d) return 0;
  if (message.time != 0) {
    lastTime_ = message.time;
    lastPosition_ = POINT{message.x, message.y};
  } else {
    lastTime_ = NowTick();
    lastPosition_ = CursorPosition();
  }
  if (IsScrollRepeat(message)) {
    ScrollBarRepeat(message.window);
    return 0;
  }
  return CallWindow(*d, message.id, message.wParam, message.lParam);
}

int WindowSystem::Descriptor() const { return backend_.Descriptor(); }

bool WindowSystem::HasInput() { return !pendingChars_.empty() || backend_.HasRawInput(); }

bool WindowSystem::TakeInput(Message& out) {
  RawInput input;
  if (!pendingChars_.empty()) {
    input = pendingChars_.front();
    pendingChars_.erase(pendingChars_.begin());
  } else if (!backend_.TakeRawInput(input)) {
    return false;
  }
  takenInput_.push_back(input);
  out = Message{inputWindow_, kMsgDisplayInput, 0, 0};
  out.time = input.time;
  out.x = input.x;
  out.y = input.y;
  return true;
}

bool WindowSystem::RunModal(WindowHandle owner, const std::function<bool()>& done) {
  const bool disableHere = owner && IsWindow(owner) && IsEnabled(owner);
  if (disableHere) EnableWindow(owner, false);
  const bool finished = RunModalLoop(queue_, done);
  if (disableHere && IsWindow(owner)) EnableWindow(owner, true);
  return finished;
}

int32_t WindowSystem::MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                                 uint32_t type) {
  if (messageBoxRunner_ && backend_.ShowsDialogs()) {
    const int32_t answer = messageBoxRunner_(owner, text, caption, type);
    if (answer) return answer;
  }
  return backend_.MessageBox(owner, std::u16string(text), std::u16string(caption), type);
}

bool WindowSystem::Beep(uint32_t type) {
  backend_.Beep(type);
  return true;
}

}  // namespace bh::platform
