// An owner-data list view scrolled a page at a time and repainted: the cost
// per page should not depend on the number of rows (1,000 against
// 1,000,000), since only the rows on screen are laid out and asked for.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/MessageQueue.h"
#include "winsys/controls/Controls.h"
#include "winsys/draw/Graphics.h"
#include "winsys/window/HeadlessDisplay.h"
#include "winsys/window/WindowSystem.h"

namespace bh {
namespace {

using namespace platform;

intptr_t BenchListParent(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == LVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      const std::string text = "row " + std::to_string(info->item.iItem);
      size_t n = 0;
      for (; n < text.size() && n + 1 < size_t(info->item.cchTextMax); ++n) info->item.pszText[n] = text[n];
      info->item.pszText[n] = 0;
    }
    return 0;
  }
  return WindowSystem::Current()->DefaultProcedure(window, message, wParam, lParam);
}

void BM_OwnerDataListPageScroll(benchmark::State& state) {
  setenv("BH_FONT_DIR", "/usr/share/fonts/truetype/dejavu", 0);
  MessageQueue queue;
  HeadlessDisplay display;
  WindowSystem windows(queue, display);
  Graphics graphics(&windows);
  ControlLibrary controls(windows, graphics);
  WNDCLASSEXW c;
  c.lpfnWndProc = &BenchListParent;
  c.lpszClassName = u"BenchListParent";
  c.hbrBackground = COLOR_BTNFACE + 1;
  windows.RegisterWindowClass(c);
  const WindowHandle parent =
      windows.CreateWindow(0, u"BenchListParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, nullptr);
  const WindowHandle list = windows.CreateWindow(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT |
                                                 LVS_OWNERDATA, 0, 0, 640, 480, parent, 1, nullptr);
  for (int i = 0; i < 3; ++i) {
    std::u16string title = u"Column";
    LVCOLUMNW column;
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title.data();
    column.cx = 200;
    windows.Send(list, LVM_INSERTCOLUMNW, uintptr_t(i), reinterpret_cast<intptr_t>(&column));
  }
  const auto rows = int32_t(state.range(0));
  windows.Send(list, LVM_SETITEMCOUNT, uintptr_t(rows), 0);
  windows.UpdateWindow(parent);
  for (auto _ : state) {
    if (windows.Send(list, LVM_GETTOPINDEX, 0, 0) + windows.Send(list, LVM_GETCOUNTPERPAGE, 0, 0) >= rows) {
      windows.Send(list, WM_VSCROLL, SB_TOP, 0);
    }
    windows.Send(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    windows.UpdateWindow(list);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_OwnerDataListPageScroll)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bh
