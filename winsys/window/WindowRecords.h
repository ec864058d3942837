#pragma once
// The parameter records of window messages and window calls. Fields keep
// their customary order and names, since the toolkit fills and reads them by
// name; size fields (cbSize, length) are carried but never checked.
#include <cstdint>
#include <vector>

#include "platform/Message.h"

namespace bh::platform {

// Drawing objects (brushes, fonts, icons, cursors, device contexts) are
// 32-bit handles too; the drawing layer owns their meaning.
using ObjectHandle = uint32_t;
using MonitorHandle = uint32_t;

// A window procedure. The procedure slot of a window holds one as an
// intptr_t, so that it can be swapped and chained.
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const RECT&, const RECT&) = default;
};

// Intersection; empty rectangles come out as all zero.
RECT Intersect(const RECT& a, const RECT& b);
// Smallest rectangle holding both; an empty one does not count.
RECT Union(const RECT& a, const RECT& b);
RECT Offset(const RECT& r, int32_t dx, int32_t dy);
// Rectangle lists: what is left of `list` without `cut`, and the box
// around them all.
std::vector<RECT> SubtractRect(const std::vector<RECT>& list, const RECT& cut);
RECT BoundingBox(const std::vector<RECT>& list);

struct WNDCLASSEXW {
  uint32_t cbSize = 0;
  uint32_t style = 0;
  WindowProcedure lpfnWndProc = nullptr;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  uintptr_t hInstance = 0;
  ObjectHandle hIcon = 0;
  ObjectHandle hCursor = 0;
  ObjectHandle hbrBackground = 0;
  const char16_t* lpszMenuName = nullptr;
  const char16_t* lpszClassName = nullptr;
  ObjectHandle hIconSm = 0;
};

struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  uintptr_t hInstance = 0;
  uintptr_t hMenu = 0;
  WindowHandle hwndParent = 0;
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  uint32_t style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

struct WINDOWPOS {
  WindowHandle hwnd = 0;
  WindowHandle hwndInsertAfter = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  uint32_t flags = 0;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct STYLESTRUCT {
  uint32_t styleOld = 0;
  uint32_t styleNew = 0;
};

struct WINDOWPLACEMENT {
  uint32_t length = 0;
  uint32_t flags = 0;
  uint32_t showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

struct PAINTSTRUCT {
  ObjectHandle hdc = 0;
  int32_t fErase = 0;
  RECT rcPaint;
  int32_t fRestore = 0;
  int32_t fIncUpdate = 0;
  uint8_t rgbReserved[32] = {};
};

struct MONITORINFO {
  uint32_t cbSize = 0;
  RECT rcMonitor;
  RECT rcWork;
  uint32_t dwFlags = 0;
};

struct NMHDR {
  WindowHandle hwndFrom = 0;
  uintptr_t idFrom = 0;
  uint32_t code = 0;
};

struct DRAWITEMSTRUCT {
  uint32_t CtlType = 0;
  uint32_t CtlID = 0;
  uint32_t itemID = 0;
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  WindowHandle hwndItem = 0;
  ObjectHandle hDC = 0;
  RECT rcItem;
  uintptr_t itemData = 0;
};

struct MEASUREITEMSTRUCT {
  uint32_t CtlType = 0;
  uint32_t CtlID = 0;
  uint32_t itemID = 0;
  uint32_t itemWidth = 0;
  uint32_t itemHeight = 0;
  uintptr_t itemData = 0;
};

struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};

struct NOTIFYICONDATAW {
  uint32_t cbSize = 0;
  WindowHandle hWnd = 0;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  ObjectHandle hIcon = 0;
  char16_t szTip[128] = {};
  uint32_t dwState = 0;
  uint32_t dwStateMask = 0;
  char16_t szInfo[256] = {};
  uint32_t uTimeout = 0;  // also the version for NIM_SETVERSION
  char16_t szInfoTitle[64] = {};
  uint32_t dwInfoFlags = 0;
  uint8_t guidItem[16] = {};
  ObjectHandle hBalloonIcon = 0;
};

struct SCROLLINFO {
  uint32_t cbSize = 0;
  uint32_t fMask = 0;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};

struct TRACKMOUSEEVENT {
  uint32_t cbSize = 0;
  uint32_t dwFlags = 0;
  WindowHandle hwndTrack = 0;
  uint32_t dwHoverTime = 0;
};
inline constexpr uint32_t TME_HOVER = 0x00000001;
inline constexpr uint32_t TME_LEAVE = 0x00000002;
inline constexpr uint32_t TME_CANCEL = 0x80000000;

struct OSVERSIONINFOW {
  uint32_t dwOSVersionInfoSize = 0;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
};

inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
inline constexpr uint32_t NIM_SETFOCUS = 3;
inline constexpr uint32_t NIM_SETVERSION = 4;
inline constexpr uint32_t NIF_MESSAGE = 0x01;
inline constexpr uint32_t NIF_ICON = 0x02;
inline constexpr uint32_t NIF_TIP = 0x04;
inline constexpr uint32_t NIF_STATE = 0x08;
inline constexpr uint32_t NIF_INFO = 0x10;
inline constexpr uint32_t NIIF_NONE = 0;
inline constexpr uint32_t NIIF_INFO = 1;
inline constexpr uint32_t NIIF_WARNING = 2;
inline constexpr uint32_t NIIF_ERROR = 3;
// The callback's lParam when the user clicks a balloon.
inline constexpr intptr_t NIN_BALLOONUSERCLICK = 0x0400 + 5;

// Owner-draw control types and item states.
inline constexpr uint32_t ODT_MENU = 1;
inline constexpr uint32_t ODT_LISTBOX = 2;
inline constexpr uint32_t ODT_COMBOBOX = 3;
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_STATIC = 5;
inline constexpr uint32_t ODA_DRAWENTIRE = 1;
inline constexpr uint32_t ODA_SELECT = 2;
inline constexpr uint32_t ODA_FOCUS = 4;
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_GRAYED = 0x0002;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_CHECKED = 0x0008;
inline constexpr uint32_t ODS_FOCUS = 0x0010;
inline constexpr uint32_t ODS_COMBOBOXEDIT = 0x1000;

}  // namespace bh::platform
