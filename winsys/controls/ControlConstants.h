#pragma once
// Styles, messages and notifications of the standard controls, with their
// customary values (the toolkit compares the numbers).
#include <cstdint>

#include "winsys/window/WindowConstants.h"
#include "winsys/window/WindowRecords.h"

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
inline constexpr uint16_t CBN_EDITCHANGE = 5;
inline constexpr uint16_t CBN_EDITUPDATE = 6;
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

// --- Common notifications of the list controls ---
inline constexpr uint32_t NM_CLICK = uint32_t(-2);
inline constexpr uint32_t NM_DBLCLK = uint32_t(-3);
inline constexpr uint32_t NM_RETURN = uint32_t(-4);
inline constexpr uint32_t NM_RCLICK = uint32_t(-5);
inline constexpr uint32_t NM_SETFOCUS = uint32_t(-7);
inline constexpr uint32_t NM_KILLFOCUS = uint32_t(-8);

// --- Image list kinds ---
inline constexpr uintptr_t LVSIL_NORMAL = 0;
inline constexpr uintptr_t LVSIL_SMALL = 1;
inline constexpr uintptr_t LVSIL_STATE = 2;
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_IMAGENONE = -2;

// --- List view ---
inline constexpr uint32_t LVS_ICON = 0x0000;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_TYPEMASK = 0x0003;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr uint32_t LVS_OWNERDATA = 0x1000;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr uint32_t LVS_EX_HEADERDRAGDROP = 0x0010;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr uint32_t LVS_EX_DOUBLEBUFFER = 0x00010000;

inline constexpr uint32_t LVM_FIRST = 0x1000;
inline constexpr uint32_t LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr uint32_t LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr uint32_t LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr uint32_t LVM_HITTEST = LVM_FIRST + 18;
inline constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr uint32_t LVM_SCROLL = LVM_FIRST + 20;
inline constexpr uint32_t LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr uint32_t LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr uint32_t LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr uint32_t LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr uint32_t LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr uint32_t LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr uint32_t LVM_SETCOLUMNORDERARRAY = LVM_FIRST + 58;
inline constexpr uint32_t LVM_GETCOLUMNORDERARRAY = LVM_FIRST + 59;
inline constexpr uint32_t LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr uint32_t LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr uint32_t LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr uint32_t LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr uint32_t LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr uint32_t LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr uint32_t LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr uint32_t LVM_SETITEMTEXTW = LVM_FIRST + 116;

inline constexpr uint32_t LVIF_TEXT = 0x0001;
inline constexpr uint32_t LVIF_IMAGE = 0x0002;
inline constexpr uint32_t LVIF_PARAM = 0x0004;
inline constexpr uint32_t LVIF_STATE = 0x0008;
inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;
inline constexpr uint32_t LVNI_ALL = 0x0000;
inline constexpr uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr uint32_t LVNI_SELECTED = 0x0002;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr uint32_t LVHT_NOWHERE = 0x0001;
inline constexpr uint32_t LVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t LVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t LVHT_ONITEMSTATEICON = 0x0008;
inline constexpr uint32_t LVHT_ONITEM = 0x000E;
inline constexpr uint32_t LVHT_ABOVE = 0x0008;
inline constexpr uint32_t LVHT_BELOW = 0x0010;
inline constexpr uint32_t LVCF_FMT = 0x0001;
inline constexpr uint32_t LVCF_WIDTH = 0x0002;
inline constexpr uint32_t LVCF_TEXT = 0x0004;
inline constexpr uint32_t LVCF_SUBITEM = 0x0008;
inline constexpr uint32_t LVCF_ORDER = 0x0020;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int32_t LVSCW_AUTOSIZE = -1;
inline constexpr int32_t LVSCW_AUTOSIZE_USEHEADER = -2;
inline constexpr intptr_t LVSICF_NOINVALIDATEALL = 0x0001;
inline constexpr intptr_t LVSICF_NOSCROLL = 0x0002;
inline constexpr uint32_t ODT_LISTVIEW = 102;

inline constexpr uint32_t LVN_ITEMCHANGING = uint32_t(-100);
inline constexpr uint32_t LVN_ITEMCHANGED = uint32_t(-101);
inline constexpr uint32_t LVN_COLUMNCLICK = uint32_t(-108);
inline constexpr uint32_t LVN_ITEMACTIVATE = uint32_t(-114);
inline constexpr uint32_t LVN_GETDISPINFOW = uint32_t(-177);
inline constexpr uint32_t LVN_KEYDOWN = uint32_t(-155);

struct LVITEMW {
  uint32_t mask = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  intptr_t lParam = 0;
  int32_t iIndent = 0;
};

struct LVCOLUMNW {
  uint32_t mask = 0;
  int32_t fmt = 0;
  int32_t cx = 0;
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iSubItem = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

struct LVHITTESTINFO {
  POINT pt;
  uint32_t flags = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  int32_t iGroup = 0;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
  POINT ptAction;
  intptr_t lParam = 0;
};

struct NMITEMACTIVATE {
  NMHDR hdr;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
  POINT ptAction;
  intptr_t lParam = 0;
  uint32_t uKeyFlags = 0;
};

struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};

struct NMLVKEYDOWN {
  NMHDR hdr;
  uint16_t wVKey = 0;
  uint32_t flags = 0;
};

// --- Header ---
inline constexpr uint32_t HDS_BUTTONS = 0x0002;
inline constexpr uint32_t HDS_DRAGDROP = 0x0040;
inline constexpr uint32_t HDM_FIRST = 0x1200;
inline constexpr uint32_t HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr uint32_t HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr uint32_t HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr uint32_t HDM_INSERTITEMW = HDM_FIRST + 10;
inline constexpr uint32_t HDM_GETITEMW = HDM_FIRST + 11;
inline constexpr uint32_t HDM_SETITEMW = HDM_FIRST + 12;
inline constexpr uint32_t HDM_ORDERTOINDEX = HDM_FIRST + 15;
inline constexpr uint32_t HDM_GETORDERARRAY = HDM_FIRST + 17;
inline constexpr uint32_t HDM_SETORDERARRAY = HDM_FIRST + 18;
inline constexpr uint32_t HDI_WIDTH = 0x0001;
inline constexpr uint32_t HDI_TEXT = 0x0002;
inline constexpr uint32_t HDI_FORMAT = 0x0004;
inline constexpr uint32_t HDI_LPARAM = 0x0008;
inline constexpr uint32_t HDI_ORDER = 0x0080;
inline constexpr int HDF_LEFT = 0x0000;
inline constexpr int HDF_RIGHT = 0x0001;
inline constexpr int HDF_CENTER = 0x0002;
inline constexpr int HDF_JUSTIFYMASK = 0x0003;
inline constexpr int HDF_SORTDOWN = 0x0200;
inline constexpr int HDF_SORTUP = 0x0400;
inline constexpr int HDF_STRING = 0x4000;
inline constexpr uint32_t HDN_ITEMCHANGINGW = uint32_t(-320);
inline constexpr uint32_t HDN_ITEMCHANGEDW = uint32_t(-321);
inline constexpr uint32_t HDN_ITEMCLICKW = uint32_t(-322);
inline constexpr uint32_t HDN_DIVIDERDBLCLICKW = uint32_t(-325);
inline constexpr uint32_t HDN_BEGINTRACKW = uint32_t(-326);
inline constexpr uint32_t HDN_ENDTRACKW = uint32_t(-327);
inline constexpr uint32_t HDN_BEGINDRAG = uint32_t(-310);
inline constexpr uint32_t HDN_ENDDRAG = uint32_t(-311);

struct HDITEMW {
  uint32_t mask = 0;
  int32_t cxy = 0;
  char16_t* pszText = nullptr;
  ObjectHandle hbm = 0;
  int32_t cchTextMax = 0;
  int32_t fmt = 0;
  intptr_t lParam = 0;
  int32_t iImage = 0;
  int32_t iOrder = 0;
};

struct NMHEADERW {
  NMHDR hdr;
  int32_t iItem = 0;
  int32_t iButton = 0;
  HDITEMW* pitem = nullptr;
};

// --- Tab control ---
inline constexpr uint32_t TCM_FIRST = 0x1300;
inline constexpr uint32_t TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr uint32_t TCM_DELETEITEM = TCM_FIRST + 8;
inline constexpr uint32_t TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr uint32_t TCM_GETITEMRECT = TCM_FIRST + 10;
inline constexpr uint32_t TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr uint32_t TCM_SETCURSEL = TCM_FIRST + 12;
inline constexpr uint32_t TCM_HITTEST = TCM_FIRST + 13;
inline constexpr uint32_t TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr uint32_t TCM_GETITEMW = TCM_FIRST + 60;
inline constexpr uint32_t TCM_SETITEMW = TCM_FIRST + 61;
inline constexpr uint32_t TCM_INSERTITEMW = TCM_FIRST + 62;
inline constexpr uint32_t TCIF_TEXT = 0x0001;
inline constexpr uint32_t TCIF_IMAGE = 0x0002;
inline constexpr uint32_t TCIF_PARAM = 0x0008;
inline constexpr uint32_t TCN_SELCHANGE = uint32_t(-551);
inline constexpr uint32_t TCN_SELCHANGING = uint32_t(-552);

struct TCITEMW {
  uint32_t mask = 0;
  uint32_t dwState = 0;
  uint32_t dwStateMask = 0;
  char16_t* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  intptr_t lParam = 0;
};

// --- Toolbar ---
inline constexpr uint32_t CCS_NORESIZE = 0x0004;
inline constexpr uint32_t CCS_NOPARENTALIGN = 0x0008;
inline constexpr uint32_t CCS_NODIVIDER = 0x0040;
inline constexpr uint32_t TBSTYLE_FLAT = 0x0800;
inline constexpr uint32_t TBSTYLE_LIST = 0x1000;
inline constexpr uint32_t TBSTYLE_EX_DOUBLEBUFFER = 0x0080;
inline constexpr uint8_t BTNS_BUTTON = 0x00;
inline constexpr uint8_t BTNS_SEP = 0x01;
inline constexpr uint8_t BTNS_CHECK = 0x02;
inline constexpr uint8_t TBSTATE_CHECKED = 0x01;
inline constexpr uint8_t TBSTATE_PRESSED = 0x02;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x08;
inline constexpr uint32_t TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr uint32_t TB_CHECKBUTTON = WM_USER + 2;
inline constexpr uint32_t TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr uint32_t TB_DELETEBUTTON = WM_USER + 22;
inline constexpr uint32_t TB_GETBUTTON = WM_USER + 23;
inline constexpr uint32_t TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr uint32_t TB_GETITEMRECT = WM_USER + 29;
inline constexpr uint32_t TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr uint32_t TB_SETBUTTONSIZE = WM_USER + 31;
inline constexpr uint32_t TB_AUTOSIZE = WM_USER + 33;
inline constexpr uint32_t TB_SETIMAGELIST = WM_USER + 48;
inline constexpr uint32_t TB_GETIMAGELIST = WM_USER + 49;
inline constexpr uint32_t TB_GETBUTTONSIZE = WM_USER + 58;
inline constexpr uint32_t TB_INSERTBUTTONW = WM_USER + 67;
inline constexpr uint32_t TB_ADDBUTTONSW = WM_USER + 68;
inline constexpr uint32_t TB_GETMAXSIZE = WM_USER + 83;
inline constexpr uint32_t TB_SETEXTENDEDSTYLE = WM_USER + 84;
inline constexpr uint32_t TB_GETEXTENDEDSTYLE = WM_USER + 85;

struct TBBUTTON {
  int32_t iBitmap = 0;
  int32_t idCommand = 0;
  uint8_t fsState = 0;
  uint8_t fsStyle = 0;
  uintptr_t dwData = 0;
  intptr_t iString = 0;
};

// --- Progress bar ---
inline constexpr uint32_t PBS_SMOOTH = 0x01;
inline constexpr uint32_t PBM_SETRANGE = WM_USER + 1;
inline constexpr uint32_t PBM_SETPOS = WM_USER + 2;
inline constexpr uint32_t PBM_DELTAPOS = WM_USER + 3;
inline constexpr uint32_t PBM_SETSTEP = WM_USER + 4;
inline constexpr uint32_t PBM_STEPIT = WM_USER + 5;
inline constexpr uint32_t PBM_SETRANGE32 = WM_USER + 6;
inline constexpr uint32_t PBM_GETRANGE = WM_USER + 7;
inline constexpr uint32_t PBM_GETPOS = WM_USER + 8;
inline constexpr uint32_t PBM_GETBARCOLOR = WM_USER + 15;


}  // namespace bh::platform
