#pragma once
// The X11 backend's state, shared by its source files only: this header
// brings in Xlib and must not be included anywhere else.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "winsys/window/Utf8Text.h"
#include "winsys/window/WindowSystem.h"
#include "winsys/window/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bh::platform {

struct X11Display::State {
  struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmTakeFocus, netWmPing, netWmName, netWmIcon, utf8String, netWmWindowType,
        netWmWindowTypeNormal, netWmWindowTypeDialog, netWmState, netWmStateAbove, netWmStateMaxVert,
        netWmStateMaxHorz, netWmStateModal, netWmStateSkipTaskbar, netWmStateHidden, netActiveWindow,
        netWorkarea, netFrameExtents, netRequestFrameExtents, netSupportingWmCheck, motifWmHints, clipboard,
        targets, text, incr, timestamp, clipboardManager, saveTargets, property, trayManagerSelection,
        trayOpcode, manager, xembed, xembedInfo, xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave,
        xdndDrop, xdndFinished, xdndSelection, xdndTypeList, xdndActionCopy, uriList, dropProperty, wmState;
  };

  // A top-level window's X side.
  struct Surface {
    Window window = 0;
    bool overrideRedirect = false;
    bool mapped = false;      // as we asked
    bool viewable = false;    // as the server reported
    RECT client{};            // what the server has, screen coordinates
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::u16string title;
    ObjectHandle icon = 0;
    WindowHandle owner = 0;
    bool maximized = false;
    bool minimized = false;
    // Set while the window system follows a change the manager made:
    // geometry then comes from the manager, not from us.
    bool followingManager = false;
  };

  // A notification-area icon's window.
  struct TrayWindow {
    Window window = 0;
    ObjectHandle icon = 0;
    std::u16string tip;
    int32_t width = 16;
    int32_t height = 16;
    // The last press, for double clicks.
    unsigned lastButton = 0;
    Time lastPress = 0;
  };

  // A drop in progress from another program.
  struct DropState {
    Window source = 0;
    bool uriList = false;
    WindowHandle target = 0;
    POINT at{};
    Time time = CurrentTime;
  };

  // A transfer of a large clipboard text in pieces (INCR).
  struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::string data;
    size_t offset = 0;
  };

  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Atoms atoms{};
  XIM im = nullptr;
  std::map<Window, XIC> ics;
  WindowSystem* windows = nullptr;
  GC gc = nullptr;
  // Hidden window: owns the clipboard, receives conversions.
  Window hidden = 0;

  std::map<WindowHandle, Surface> surfaces;
  std::map<Window, WindowHandle> byWindow;
  std::map<std::pair<WindowHandle, uint32_t>, TrayWindow> trayWindows;
  std::map<Window, std::pair<WindowHandle, uint32_t>> trayByWindow;
  Window trayManager = 0;

  // Events read from the connection, in order: input for the window
  // system, and display events handled at dispatch.
  std::deque<RawInput> input;
  std::deque<XEvent> events;
  // Key codes held down (for the repeat bit).
  std::vector<bool> held = std::vector<bool>(256, false);

  FrameExtents frame{};
  bool haveWorkArea = false;
  RECT workArea{};
  WindowHandle grabbing = 0;
  std::map<uint32_t, Cursor> cursors;
  std::map<ObjectHandle, Cursor> pictureCursors;
  Window focusWindow = 0;  // the X focus as last reported

  bool clipboardOwned = false;
  std::string clipboardUtf8;
  Time clipboardTime = CurrentTime;
  std::vector<Transfer> transfers;
  DropState drop;
  bool ioFailed = false;

  // X11Display.cpp
  Window WindowOf(WindowHandle window) const;
  WindowHandle HandleOf(Window window) const;
  uint32_t Now() const;
  void ReadEvents();
  void Translate(const XEvent& event);
  void Handle(XEvent& event);
  void CreateSurface(WindowHandle window, Surface& surface);
  void ApplyHints(WindowHandle window, Surface& surface, bool initial);
  void SendClientMessage(Window to, Window about, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0,
                         long l4 = 0, long mask = SubstructureNotifyMask | SubstructureRedirectMask);
  void PutPixels(Window window, const BackBuffer& buffer, const RECT& area);
  void SyncGeometry(WindowHandle window);
  // Reads the manager's view of a window (iconic, maximized) and brings
  // the window system's state to it.
  void SyncState(WindowHandle window);
  void ReadWorkArea();
  void LearnFrameExtents();
  // Waits up to `ms` for an event that `match` picks, taking it from the
  // read events or the connection; other events stay where they are.
  bool WaitFor(XEvent& out, int ms, bool (*match)(const XEvent&, const void*), const void* context);

  // X11Selections.cpp: the clipboard and file drops.
  void OwnClipboard();
  bool ReadClipboard(std::u16string& out);
  void ServeSelection(const XSelectionRequestEvent& request);
  void ContinueTransfer(const XPropertyEvent& event);
  void HandOverClipboard();
  bool HandleDnd(const XClientMessageEvent& event);
  void FinishDrop(const XSelectionEvent& event);

  // X11Tray.cpp: the notification area.
  bool TrayPresent();
  void SyncTray();
  void DrawTrayIcon(TrayWindow& tray);
  bool HandleTrayEvent(XEvent& event);
  void TrayManagerChanged();
};

}  // namespace bh::platform
