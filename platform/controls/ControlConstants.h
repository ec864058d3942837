#pragma once
// Styles, messages and notifications of the standard controls, with their
// customary values (the toolkit compares the numbers).
#include <cstdint>

#include "platform/window/WindowRecords.h"

namespace bh::platform {

// --- Button ---
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_RADIOBUTTON = 0x0004;
inline constexpr uint32_t BS_3STATE = 0x0005;
inline constexpr uint32_t BS_AUTO3STATE = 0x0006;
inline constexpr uint32_t BS_GROUPBOX = 0x0007;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr uint32_t BS_OWNERDRAW = 0x000B;
inline constexpr uint32_t BS_TYPEMASK = 0x000F;
inline constexpr uint32_t BS_MULTILINE = 0x2000;
inline constexpr uint32_t BS_NOTIFY = 0x4000;

inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_SETSTYLE = 0x00F4;
inline constexpr uint32_t BM_CLICK = 0x00F5;

inline constexpr uintptr_t BST_UNCHECKED = 0;
inline constexpr uintptr_t BST_CHECKED = 1;
inline constexpr uintptr_t BST_INDETERMINATE = 2;
inline constexpr uintptr_t BST_PUSHED = 4;
inline constexpr uintptr_t BST_FOCUS = 8;

inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t BN_DBLCLK = 5;
inline constexpr uint16_t BN_SETFOCUS = 6;
inline constexpr uint16_t BN_KILLFOCUS = 7;

// --- Static ---
inline constexpr uint32_t SS_LEFT = 0x0000;
inline constexpr uint32_t SS_CENTER = 0x0001;
inline constexpr uint32_t SS_RIGHT = 0x0002;
inline constexpr uint32_t SS_NOPREFIX = 0x0080;
inline constexpr uint32_t SS_CENTERIMAGE = 0x0200;
inline constexpr uint32_t SS_SUNKEN = 0x1000;
inline constexpr uint32_t SS_TYPEMASK = 0x001F;

inline constexpr uint16_t STN_CLICKED = 0;
inline constexpr uint16_t STN_DBLCLK = 1;

// --- Edit ---
inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;

inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_GETRECT = 0x00B2;
inline constexpr uint32_t EM_SCROLL = 0x00B5;
inline constexpr uint32_t EM_LINESCROLL = 0x00B6;
inline constexpr uint32_t EM_SCROLLCARET = 0x00B7;
inline constexpr uint32_t EM_GETMODIFY = 0x00B8;
inline constexpr uint32_t EM_SETMODIFY = 0x00B9;
inline constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
inline constexpr uint32_t EM_LINEINDEX = 0x00BB;
inline constexpr uint32_t EM_LINELENGTH = 0x00C1;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
inline constexpr uint32_t EM_GETLINE = 0x00C4;
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_SETLIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_CANUNDO = 0x00C6;
inline constexpr uint32_t EM_UNDO = 0x00C7;
inline constexpr uint32_t EM_LINEFROMCHAR = 0x00C9;
inline constexpr uint32_t EM_EMPTYUNDOBUFFER = 0x00CD;
inline constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
inline constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
inline constexpr uint32_t EM_SETMARGINS = 0x00D3;
inline constexpr uint32_t EM_GETMARGINS = 0x00D4;

inline constexpr uintptr_t EC_LEFTMARGIN = 0x0001;
inline constexpr uintptr_t EC_RIGHTMARGIN = 0x0002;

inline constexpr uint16_t EN_SETFOCUS = 0x0100;
inline constexpr uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr uint16_t EN_CHANGE = 0x0300;
inline constexpr uint16_t EN_UPDATE = 0x0400;
inline constexpr uint16_t EN_MAXTEXT = 0x0501;
inline constexpr uint16_t EN_HSCROLL = 0x0601;
inline constexpr uint16_t EN_VSCROLL = 0x0602;

// --- Combo box ---
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr uint32_t CBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr uint32_t CBS_HASSTRINGS = 0x0200;

inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXT = 0x0148;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_FINDSTRING = 0x014C;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
inline constexpr uint32_t CB_SETITEMHEIGHT = 0x0153;
inline constexpr uint32_t CB_GETITEMHEIGHT = 0x0154;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr uint32_t CB_SETMINVISIBLE = 0x1701;
inline constexpr uint32_t CB_GETMINVISIBLE = 0x1702;
inline constexpr intptr_t CB_ERR = -1;

inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t CBN_DBLCLK = 2;
inline constexpr uint16_t CBN_SETFOCUS = 3;
inline constexpr uint16_t CBN_KILLFOCUS = 4;
inline constexpr uint16_t CBN_DROPDOWN = 7;
inline constexpr uint16_t CBN_CLOSEUP = 8;
inline constexpr uint16_t CBN_SELENDOK = 9;
inline constexpr uint16_t CBN_SELENDCANCEL = 10;

// --- Tooltip ---
inline constexpr uint32_t TTS_ALWAYSTIP = 0x01;
inline constexpr uint32_t TTS_NOPREFIX = 0x02;

inline constexpr uint32_t TTM_ACTIVATE = 0x0401;
inline constexpr uint32_t TTM_SETDELAYTIME = 0x0403;
inline constexpr uint32_t TTM_RELAYEVENT = 0x0407;
inline constexpr uint32_t TTM_GETTOOLCOUNT = 0x040D;
inline constexpr uint32_t TTM_SETMAXTIPWIDTH = 0x0418;
inline constexpr uint32_t TTM_GETMAXTIPWIDTH = 0x0419;
inline constexpr uint32_t TTM_POP = 0x041C;
inline constexpr uint32_t TTM_ADDTOOLW = 0x0432;
inline constexpr uint32_t TTM_DELTOOLW = 0x0433;
inline constexpr uint32_t TTM_NEWTOOLRECTW = 0x0434;
inline constexpr uint32_t TTM_UPDATETIPTEXTW = 0x0439;

inline constexpr uintptr_t TTDT_AUTOMATIC = 0;
inline constexpr uintptr_t TTDT_RESHOW = 1;
inline constexpr uintptr_t TTDT_AUTOPOP = 2;
inline constexpr uintptr_t TTDT_INITIAL = 3;

inline constexpr uint32_t TTF_IDISHWND = 0x0001;
inline constexpr uint32_t TTF_SUBCLASS = 0x0010;

inline constexpr uint32_t TTN_GETDISPINFOW = uint32_t(-530);
inline constexpr uint32_t TTN_SHOW = uint32_t(-521);
inline constexpr uint32_t TTN_POP = uint32_t(-522);

// Text given as this pointer is asked for with TTN_GETDISPINFOW.
inline const char16_t* const LPSTR_TEXTCALLBACKW = reinterpret_cast<const char16_t*>(intptr_t(-1));

struct TOOLINFOW {
  uint32_t cbSize = 0;
  uint32_t uFlags = 0;
  WindowHandle hwnd = 0;
  uintptr_t uId = 0;
  RECT rect;
  uintptr_t hinst = 0;
  const char16_t* lpszText = nullptr;
  intptr_t lParam = 0;
  void* lpReserved = nullptr;
};

struct NMTTDISPINFOW {
  NMHDR hdr;
  const char16_t* lpszText = nullptr;
  char16_t szText[80] = {};
  uintptr_t hinst = 0;
  uint32_t uFlags = 0;
  intptr_t lParam = 0;
};

// --- Common notifications ---
inline constexpr uint32_t NM_CUSTOMDRAW = uint32_t(-12);
inline constexpr uint32_t NM_RELEASEDCAPTURE = uint32_t(-16);
inline constexpr uint32_t CDDS_PREPAINT = 0x0001;
inline constexpr intptr_t CDRF_DODEFAULT = 0x0000;

struct NMCUSTOMDRAW {
  NMHDR hdr;
  uint32_t dwDrawStage = 0;
  ObjectHandle hdc = 0;
  RECT rc;
  uintptr_t dwItemSpec = 0;
  uint32_t uItemState = 0;
  intptr_t lItemlParam = 0;
};

// --- Up-down ---
inline constexpr uint32_t UDS_WRAP = 0x0001;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x0002;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x0004;
inline constexpr uint32_t UDS_ALIGNLEFT = 0x0008;
inline constexpr uint32_t UDS_AUTOBUDDY = 0x0010;
inline constexpr uint32_t UDS_ARROWKEYS = 0x0020;
inline constexpr uint32_t UDS_HORZ = 0x0040;
inline constexpr uint32_t UDS_NOTHOUSANDS = 0x0080;

inline constexpr uint32_t UDM_SETRANGE = 0x0465;
inline constexpr uint32_t UDM_GETRANGE = 0x0466;
inline constexpr uint32_t UDM_SETPOS = 0x0467;
inline constexpr uint32_t UDM_GETPOS = 0x0468;
inline constexpr uint32_t UDM_SETBUDDY = 0x0469;
inline constexpr uint32_t UDM_GETBUDDY = 0x046A;
inline constexpr uint32_t UDM_SETRANGE32 = 0x046F;
inline constexpr uint32_t UDM_GETRANGE32 = 0x0470;
inline constexpr uint32_t UDM_SETPOS32 = 0x0471;
inline constexpr uint32_t UDM_GETPOS32 = 0x0472;

inline constexpr uint32_t UDN_DELTAPOS = uint32_t(-722);

struct NMUPDOWN {
  NMHDR hdr;
  int32_t iPos = 0;
  int32_t iDelta = 0;
};

// --- Trackbar ---
inline constexpr uint32_t TBS_AUTOTICKS = 0x0001;
inline constexpr uint32_t TBS_VERT = 0x0002;
inline constexpr uint32_t TBS_NOTICKS = 0x0010;

inline constexpr uint32_t TBM_GETPOS = 0x0400;
inline constexpr uint32_t TBM_GETRANGEMIN = 0x0401;
inline constexpr uint32_t TBM_GETRANGEMAX = 0x0402;
inline constexpr uint32_t TBM_SETPOS = 0x0405;
inline constexpr uint32_t TBM_SETRANGE = 0x0406;
inline constexpr uint32_t TBM_SETRANGEMIN = 0x0407;
inline constexpr uint32_t TBM_SETRANGEMAX = 0x0408;
inline constexpr uint32_t TBM_SETTICFREQ = 0x0414;
inline constexpr uint32_t TBM_SETPAGESIZE = 0x0415;
inline constexpr uint32_t TBM_GETPAGESIZE = 0x0416;
inline constexpr uint32_t TBM_SETLINESIZE = 0x0417;
inline constexpr uint32_t TBM_GETLINESIZE = 0x0418;
inline constexpr uint32_t TBM_GETTHUMBRECT = 0x0419;
inline constexpr uint32_t TBM_GETCHANNELRECT = 0x041A;

inline constexpr uint16_t TB_LINEUP = 0;
inline constexpr uint16_t TB_LINEDOWN = 1;
inline constexpr uint16_t TB_PAGEUP = 2;
inline constexpr uint16_t TB_PAGEDOWN = 3;
inline constexpr uint16_t TB_THUMBPOSITION = 4;
inline constexpr uint16_t TB_THUMBTRACK = 5;
inline constexpr uint16_t TB_TOP = 6;
inline constexpr uint16_t TB_BOTTOM = 7;
inline constexpr uint16_t TB_ENDTRACK = 8;

// --- Dialog codes ---
inline constexpr intptr_t DLGC_WANTARROWS = 0x0001;
inline constexpr intptr_t DLGC_WANTTAB = 0x0002;
inline constexpr intptr_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr intptr_t DLGC_HASSETSEL = 0x0008;
inline constexpr intptr_t DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr intptr_t DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr intptr_t DLGC_RADIOBUTTON = 0x0040;
inline constexpr intptr_t DLGC_WANTCHARS = 0x0080;
inline constexpr intptr_t DLGC_STATIC = 0x0100;
inline constexpr intptr_t DLGC_BUTTON = 0x2000;

}  // namespace bh::platform
