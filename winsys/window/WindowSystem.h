#pragma once
// The window system: a tree of windows with classes, styles, parents, owners
// and children; procedures with subclassing; sent and posted messages;
// window timers; showing, moving and placement; enabling, activation and
// keyboard focus; mouse input with capture and the wheel; the
// invalidate-paint cycle over a 32-bit back buffer per top-level window;
// monitors and work areas.
//
// Threads: everything belongs to the thread that owns the message queue
// (the main thread), except Post, which any thread may call.
//
// Lifetimes: a window destroyed inside one of its own procedure calls stays
// addressable (calls on it fail cleanly) until the outermost call returns.
// Handles are even, at least 0x10000, and not given out again until the
// numbering wraps, so a stale handle names no window.
//
// Messages reach windows through the queue's Get and Dispatch: input from
// the display comes out as one internal message that Dispatch turns into
// the window messages (activation, cursor, the mouse or key message); a
// dispatched key-down queues its character message ahead of all other input.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Message.h"
#include "platform/MessageQueue.h"
#include "winsys/window/DisplayBackend.h"
#include "winsys/window/WindowConstants.h"
#include "winsys/window/WindowRecords.h"

namespace bh::platform {

// A 32-bit ARGB picture of a top-level window's client area, rows top down.
struct BackBuffer {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// Watches every message handed to a procedure (tests log them with it):
// told when the call starts, and again with its result when it returns.
class MessageWatcher {
 public:
  virtual void OnMessageStart(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              int depth) = 0;
  virtual void OnMessageResult(intptr_t result) = 0;

 protected:
  ~MessageWatcher() = default;
};

class WindowSystem final : private DisplayInput {
 public:
  WindowSystem(MessageQueue& queue, DisplayBackend& backend);
  ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // The window system of the running program, or nullptr.
  static WindowSystem* Current();

  MessageQueue& Queue() { return queue_; }
  DisplayBackend& Backend() { return backend_; }

  // --- Classes and windows ---
  // Names compare without case. Registering a name again fails (returns 0)
  // and leaves the first class alone.
  uint16_t RegisterWindowClass(const WNDCLASSEXW& windowClass);
  bool ClassInfo(std::u16string_view name, WNDCLASSEXW& out) const;
  // `parentOrOwner` is the parent of a WS_CHILD window, else the owner (a
  // child given as owner makes the window belong to the child's top-level
  // and die with the child); HWND_MESSAGE makes a message-only window.
  // `menuOrId` is a child's identifier. Returns 0 on failure (unknown class,
  // missing parent, WM_NCCREATE refused, WM_CREATE returned -1).
  WindowHandle CreateWindow(uint32_t exStyle, std::u16string_view className, std::u16string_view title,
                            uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                            WindowHandle parentOrOwner, uintptr_t menuOrId, void* createParam);
  bool DestroyWindow(WindowHandle window);
  bool IsWindow(WindowHandle window) const;
  std::u16string ClassName(WindowHandle window) const;
  // The parent of a child, the owner of a top-level window.
  WindowHandle Parent(WindowHandle window) const;
  WindowHandle Ancestor(WindowHandle window, uint32_t kind) const;
  WindowHandle Related(WindowHandle window, uint32_t relation) const;
  bool IsChild(WindowHandle parent, WindowHandle window) const;
  std::vector<WindowHandle> Children(WindowHandle window) const;
  std::vector<WindowHandle> TopLevelWindows() const;
  intptr_t GetLong(WindowHandle window, int index) const;
  // Returns the old value. Style changes send WM_STYLECHANGING and
  // WM_STYLECHANGED; they reach the frame only with SWP_FRAMECHANGED.
  intptr_t SetLong(WindowHandle window, int index, intptr_t value);
  std::u16string Text(WindowHandle window);
  bool SetText(WindowHandle window, std::u16string_view text);

  // --- Procedures and messages ---
  intptr_t Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Any thread. False when the window does not exist. HWND_BROADCAST posts
  // to every top-level window (main thread only).
  bool Post(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  void PostQuit(int32_t exitCode);
  // The queue's own get, peek and dispatch, for loops of the toolkit. A
  // dispatched key-down queues its character first; there is no separate
  // translation step. Get returns false for the quit message.
  bool GetMessage(Message& out);
  bool PeekMessage(Message* out, PeekMode mode);
  intptr_t DispatchMessage(const Message& message);
  // Calls a value taken from the procedure slot.
  intptr_t CallProcedure(intptr_t procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
  intptr_t DefaultProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The same name (without case) gives the same number, from 0xC000 up.
  uint32_t RegisterMessage(std::u16string_view name);
  // Time and pointer position of the last message taken from the queue.
  uint32_t MessageTime() const { return lastTime_; }
  POINT MessagePosition() const { return lastPosition_; }

  // A hook placed in front of a window's procedure slot: it sees every
  // message first and passes it on by calling `next`. Removing it while a
  // later procedure covers it leaves it in the chain as a pass-through.
  using ProcedureHook = std::function<intptr_t(WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t next)>;
  intptr_t AddProcedureHook(WindowHandle window, ProcedureHook hook);
  void RemoveProcedureHook(WindowHandle window, intptr_t hook);

  // Window timers: the same (window, id) replaces the old one; periods
  // below 10 ms are raised to 10.
  uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
  bool KillTimer(WindowHandle window, uintptr_t id);

  // --- Geometry ---
  bool ShowWindow(WindowHandle window, int command);
  bool SetPosition(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint32_t flags);
  bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
  bool BringToTop(WindowHandle window);
  bool Placement(WindowHandle window, WINDOWPLACEMENT& out) const;
  bool SetPlacement(WindowHandle window, const WINDOWPLACEMENT& placement);
  bool IsIconic(WindowHandle window) const;
  bool IsZoomed(WindowHandle window) const;
  // Visible with all its ancestors.
  bool IsVisible(WindowHandle window) const;
  // Screen coordinates.
  RECT WindowRect(WindowHandle window) const;
  // Client coordinates: (0, 0, width, height).
  RECT ClientRect(WindowHandle window) const;
  POINT ClientToScreen(WindowHandle window, POINT p) const;
  POINT ScreenToClient(WindowHandle window, POINT p) const;
  // The deepest visible window at a screen point, skipping disabled and
  // hidden children, transparent ones and statics that do not notify.
  WindowHandle WindowFromPoint(POINT screen) const;

  // --- State and input ---
  // Returns whether the window was disabled before.
  bool EnableWindow(WindowHandle window, bool enable);
  bool IsEnabled(WindowHandle window) const;
  // Returns the previous focus window; 0 on failure.
  WindowHandle SetFocus(WindowHandle window);
  WindowHandle Focus() const { return focus_; }
  WindowHandle ActiveWindow() const { return active_; }
  WindowHandle SetActiveWindow(WindowHandle window);
  WindowHandle ForegroundWindow() const { return displayFocus_ ? active_ : 0; }
  bool SetForegroundWindow(WindowHandle window);
  // Bit 15: down; bit 0: toggled. As of the last message taken.
  int16_t KeyState(uint32_t key) const;
  POINT CursorPosition() const;
  // Returns the previous capture window.
  WindowHandle SetCapture(WindowHandle window);
  bool ReleaseCapture();
  WindowHandle Capture() const { return capture_; }
  // TME_LEAVE: WM_MOUSELEAVE is posted once when the pointer leaves the
  // window's client area (TME_CANCEL stops it). Hover tracking is not kept.
  bool TrackMouse(const TRACKMOUSEEVENT& track);
  ObjectHandle SetCursor(ObjectHandle cursor);
  ObjectHandle Cursor() const { return cursor_; }
  // Standard cursors by their IDC number; others come from a loader that
  // the drawing layer installs.
  ObjectHandle LoadCursor(uint32_t id);
  void SetCursorLoader(std::function<ObjectHandle(uint32_t)> loader) { cursorLoader_ = std::move(loader); }
  // Icons kept by WM_SETICON (0 small, 1 big).
  ObjectHandle Icon(WindowHandle window, bool big) const;

  // --- Painting ---
  bool Invalidate(WindowHandle window, const RECT* rect, bool erase);
  bool Validate(WindowHandle window, const RECT* rect);
  bool UpdateWindow(WindowHandle window);
  bool Redraw(WindowHandle window, const RECT* rect, uint32_t flags);
  // The bounding box of the update region; false when it is empty.
  bool UpdateRect(WindowHandle window, RECT* out) const;
  // Validates the update region and hands out the paint record. The
  // background is erased first (WM_ERASEBKGND) when the region asks for it.
  ObjectHandle BeginPaint(WindowHandle window, PAINTSTRUCT& paint);
  bool EndPaint(WindowHandle window, const PAINTSTRUCT& paint);
  // The rectangles being painted, in client coordinates, between BeginPaint
  // and EndPaint; what drawing clips to.
  std::vector<RECT> PaintRegion(WindowHandle window) const;
  // The top-level window whose buffer a window draws into, and where its
  // client area lies in that buffer.
  WindowHandle BufferOwner(WindowHandle window) const;
  POINT ClientOriginInBuffer(WindowHandle window) const;
  // The visible part of a window's client area in its buffer: inside its
  // ancestors, minus siblings above it and, with WS_CLIPCHILDREN, children.
  std::vector<RECT> VisibleRegionInBuffer(WindowHandle window, bool clipChildren) const;
  BackBuffer* Buffer(WindowHandle topLevel);
  // The drawing layer hands out the device context of a paint.
  using PaintContextMaker = std::function<ObjectHandle(WindowHandle window)>;
  using PaintContextRelease = std::function<void(ObjectHandle context)>;
  void SetPaintContextHooks(PaintContextMaker make, PaintContextRelease release) {
    makePaintContext_ = std::move(make);
    releasePaintContext_ = std::move(release);
  }
  // Brushes other than `COLOR_x + 1` get their colour from here (the
  // drawing layer installs it); 0x00BBGGRR, or -1 for none.
  void SetBrushColorLookup(std::function<int64_t(ObjectHandle)> lookup) { brushColor_ = std::move(lookup); }
  // Fills a rectangle of a window's client area in its buffer, clipped to
  // what is visible of the window. `colorref` is 0x00BBGGRR.
  void FillClient(WindowHandle window, const RECT& rect, uint32_t colorref);

  // --- Scroll bars of a window (SB_HORZ, SB_VERT) ---
  // The position is kept in [nMin, nMax - max(nPage - 1, 0)]. A bar whose
  // range fits its page hides (the client grows, WM_SIZE follows), or
  // under SIF_DISABLENOSCROLL keeps its visibility and is disabled; one
  // that no longer fits shows. Returns the new position.
  int32_t SetScrollInfo(WindowHandle window, int bar, const SCROLLINFO& info, bool redraw);
  bool GetScrollInfo(WindowHandle window, int bar, SCROLLINFO& info) const;
  int32_t SetScrollPos(WindowHandle window, int bar, int32_t pos, bool redraw);
  int32_t GetScrollPos(WindowHandle window, int bar) const;
  // SB_HORZ, SB_VERT or SB_BOTH; the client area changes with WM_SIZE.
  bool ShowScrollBar(WindowHandle window, int bar, bool show);
  // The rectangle of a shown bar in window coordinates (empty when hidden).
  RECT ScrollBarRect(WindowHandle window, int bar) const;

  // --- Monitors and system values ---
  MonitorHandle MonitorFromPoint(POINT p, uint32_t flags) const;
  MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags) const;
  MonitorHandle MonitorFromRect(const RECT& r, uint32_t flags) const;
  bool MonitorInfo(MonitorHandle monitor, MONITORINFO& out) const;
  std::vector<MonitorHandle> Monitors() const;
  MonitorHandle PrimaryMonitor() const;
  int32_t SystemMetric(int index) const;
  bool SystemParameter(uint32_t action, uint32_t uiParam, void* out) const;
  uint32_t SystemColor(int index) const;
  void SetSystemColor(int index, uint32_t colorref);
  // The system version the program reports: 10.0.
  bool OsVersion(OSVERSIONINFOW& out) const;
  // On a display that shows dialogs, the installed runner's own dialog in
  // a modal loop; otherwise the display answers (headless: scripted).
  int32_t MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type);
  using MessageBoxRunner = int32_t (*)(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                                       uint32_t type);
  void SetMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = runner; }
  bool Beep(uint32_t type);

  // --- Modality ---
  // Disables `owner` (unless already disabled) and runs the modal loop
  // until `done`, then enables the owner again only if this call
  // disabled it, so nested modal windows keep it disabled until the last
  // one closes. Returns false when a quit message ended the loop.
  bool RunModal(WindowHandle owner, const std::function<bool()>& done);

  // --- Notification area ---
  struct TrayIcon {
    WindowHandle window = 0;
    uint32_t id = 0;
    uint32_t callbackMessage = 0;
    ObjectHandle icon = 0;
    std::u16string tip;
    std::u16string balloonTitle;
    std::u16string balloonText;
    uint32_t balloonFlags = 0;
    uint32_t balloonTimeout = 0;
    bool balloonShown = false;
    // The popups that show the balloon and the tooltip (0: none).
    WindowHandle balloonPopup = 0;
    WindowHandle tipPopup = 0;
  };
  // What a notification-area popup shows: the create parameter of the
  // control library's kTrayPopupClass. Without that class no popup is made;
  // the icon's records stay as they are.
  struct TrayPopup {
    WindowHandle window = 0;  // the icon's
    uint32_t id = 0;
    bool balloon = false;     // else the icon's tooltip
    std::u16string title;
    std::u16string text;
    uint32_t timeoutMs = 0;
    RECT anchor;              // the icon on the screen
  };
  static constexpr const char16_t* kTrayPopupClass = u"BhTrayPopup";
  // NIM_ADD fails while no notification area takes icons, and for an icon
  // that exists; NIM_MODIFY and NIM_DELETE fail for one that does not.
  bool NotifyIcon(uint32_t operation, const NOTIFYICONDATAW& data);
  const std::vector<TrayIcon>& TrayIcons() const { return trayIcons_; }
  // A click on an icon: posts its callback message (wParam the icon's id,
  // lParam the mouse message), stamped with the time and pointer position.
  bool ClickTrayIcon(WindowHandle window, uint32_t id, uint32_t mouseMessage, POINT screen);
  bool ClickBalloon(WindowHandle window, uint32_t id);
  // The pointer entered (or left) an icon: its tooltip's popup is made,
  // to show after the hover delay (or goes).
  void HoverTrayIcon(WindowHandle window, uint32_t id, bool inside);
  // A popup's time ran out or it was dismissed.
  void CloseTrayPopup(WindowHandle window, uint32_t id, bool balloon);
  // The notification area started again: it forgot every icon, and every
  // top-level window gets the registered "TaskbarCreated" message.
  void TrayRestarted();

  // --- Dropped files ---
  // Posts WM_DROPFILES to the window under the point that accepts files
  // (WS_EX_ACCEPTFILES on it or an ancestor); 0 when none does. The drop
  // stays readable until FinishDrop.
  uintptr_t DropFiles(POINT screen, std::vector<std::u16string> paths);
  // 0xFFFFFFFF as index asks for the count.
  uint32_t DropFileCount(uintptr_t drop) const;
  std::u16string DropFile(uintptr_t drop, uint32_t index) const;
  // In the client coordinates of the window the drop went to.
  bool DropPoint(uintptr_t drop, POINT& out) const;
  void FinishDrop(uintptr_t drop);

  // --- Clipboard (text only), the display's: shared with other programs ---
  void SetClipboardText(const std::u16string& text) { backend_.WriteClipboardText(text); }
  std::u16string ClipboardText() { return backend_.ReadClipboardText(); }

  // --- Display events (from the backend or the test driver) ---
  // The program's display focus: losing it deactivates the active window;
  // getting it back activates the window that was active before.
  void SetDisplayFocus(bool focused);
  void SetMessageWatcher(MessageWatcher* watcher) { watcher_ = watcher; }
  // Whether anything waits to be painted in a visible window.
  bool HasPendingPaint() const;

 private:
  struct WindowData;
  struct ClassData;
  struct Hook;

  // DisplayInput (called with the queue's lock held: reads state only).
  int Descriptor() const override;
  bool HasInput() override;
  bool TakeInput(Message& out) override;
  bool HasPaint() override;
  bool TakePaint(Message& out) override;

  static intptr_t TableProcedure(void* context, const Message& message);
  intptr_t DispatchQueued(const Message& message);
  void ProcessInput(const RawInput& input);
  void ProcessPointer(const RawInput& input);
  void ProcessKey(const RawInput& input);
  void TranslateKey(const RawInput& input, WindowHandle target);

  // Debug builds check that the calls that must come from the owner thread do.
  void CheckThread() const {
    assert(std::this_thread::get_id() == ownerThread_);
    (void)ownerThread_;
  }
  WindowData* Find(WindowHandle window) const;
  WindowData* FindAlive(WindowHandle window) const;
  const ClassData* FindClass(std::u16string_view name) const;
  intptr_t CallWindow(WindowData& data, uint32_t message, uintptr_t wParam, intptr_t lParam);
  void ReleaseIfUnused(WindowHandle window);
  WindowData* TopLevelOf(WindowData* data) const;
  bool IsTopLevel(const WindowData& data) const;
  void InsertTopLevel(WindowData& data, WindowHandle after);
  void RemoveFromParent(WindowData& data);
  void UpdateClientInsets(WindowData& data);
  RECT ScreenRectOf(const WindowData& data) const;
  RECT ClientScreenRect(const WindowData& data) const;
  void SendMinMax(WindowData& data, MINMAXINFO& info);
  void DestroyTree(WindowData& data, bool first);
  void NcDestroyTree(WindowData& data);
  void Forget(WindowData& data);
  void ActivateInternal(WindowHandle window, uint32_t how);
  void ActivateSomeOther(WindowHandle leaving);
  void SetFocusInternal(WindowHandle window);
  bool InSubtree(WindowHandle window, WindowHandle root) const;
  WindowHandle InputTarget(POINT screen) const;
  WindowHandle HitChild(WindowData& parent, POINT screen, bool forInput) const;
  void RefreshDirty(WindowData& data);
  void InvalidateInternal(WindowData& data, const RECT& clientRect, bool erase, bool children);
  void ValidateInternal(WindowData& data, const RECT& clientRect, bool children);
  void InvalidateParentArea(WindowData& data, const RECT& oldScreenRect);
  WindowData* NextToPaint(WindowData& data) const;
  void PaintNow(WindowData& data, bool children);
  void DrawNonClient(WindowData& data);
  void ResizeBuffer(WindowData& data);
  void StampNormalRect(WindowData& data);
  RECT WorkspaceOffsetRect(const RECT& r, bool toWorkspace) const;
  uint32_t NowTick() const;
  void ShowInternal(WindowData& data, bool show, uint32_t extraFlags);
  RECT BarRect(const WindowData& data, int bar) const;
  void DrawScrollBars(WindowData& data, const std::function<void(const RECT&, int)>& fill, POINT origin);
  // Mouse input over or captured by a scroll bar; true when it took it.
  bool ScrollBarPointer(WindowHandle target, uint32_t message, POINT screen);
  void ScrollBarRepeat(WindowHandle window);
  bool IsScrollRepeat(const Message& message) const;
  void SendScroll(WindowHandle window, int bar, uint16_t code, int32_t pos);

  MessageQueue& queue_;
  DisplayBackend& backend_;
  const std::thread::id ownerThread_ = std::this_thread::get_id();
  WindowSystem* previous_ = nullptr;

  std::vector<std::unique_ptr<ClassData>> classes_;
  std::unordered_map<WindowHandle, std::unique_ptr<WindowData>> windows_;
  // Top-level windows, topmost first (message-only windows are not here).
  std::vector<WindowHandle> topLevels_;
  std::map<intptr_t, std::unique_ptr<Hook>> hooks_;

  mutable std::mutex registeredMutex_;
  std::map<std::u16string, uint32_t> registered_;
  uint32_t nextRegistered_ = kFirstRegisteredMessage;

  // Input.
  std::vector<RawInput> pendingChars_;
  std::vector<RawInput> takenInput_;
  WindowHandle inputWindow_ = 0;
  uint8_t keys_[256] = {};
  std::atomic<int32_t> cursorX_{0};
  std::atomic<int32_t> cursorY_{0};
  uint32_t lastTime_ = 0;
  POINT lastPosition_;
  WindowHandle focus_ = 0;
  WindowHandle active_ = 0;
  WindowHandle lastActive_ = 0;
  WindowHandle capture_ = 0;
  WindowHandle focusDuringActivation_ = 0;
  WindowHandle leaveTracked_ = 0;
  bool displayFocus_ = true;
  ObjectHandle cursor_ = 0;
  std::function<ObjectHandle(uint32_t)> cursorLoader_;
  struct LastClick {
    WindowHandle window = 0;
    uint32_t button = 0;
    uint32_t time = 0;
    POINT at;
    bool valid = false;
  } lastClick_;

  // A press on a scroll bar being tracked.
  struct ScrollTrack {
    WindowHandle window = 0;
    int bar = 0;
    uint16_t code = 0;  // the SB_ code of the part pressed
    int32_t grab = 0;   // pointer offset into the thumb
    POINT pointer;      // window coordinates
    bool keepCapture = false;  // the window held the mouse before the press
  } scrollTrack_;

  // Painting.
  size_t dirtyWindows_ = 0;
  std::function<int64_t(ObjectHandle)> brushColor_;
  PaintContextMaker makePaintContext_;
  PaintContextRelease releasePaintContext_;
  uint32_t systemColors_[kSystemColorCount] = {};

  TrayIcon* FindTrayIcon(WindowHandle window, uint32_t id);
  void OpenTrayPopup(WindowHandle window, uint32_t id, bool balloon);
  void DestroyTrayPopups(TrayIcon& icon);
  std::vector<TrayIcon> trayIcons_;
  struct Drop {
    std::vector<std::u16string> paths;
    POINT point;
  };
  std::map<uintptr_t, Drop> drops_;
  uintptr_t nextDrop_ = 0x44520000;
  MessageWatcher* watcher_ = nullptr;
  MessageBoxRunner messageBoxRunner_ = nullptr;
  int callDepth_ = 0;
  int createdTopLevels_ = 0;
};

}  // namespace bh::platform
