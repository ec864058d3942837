#include "gui/tray/TrayCallbackRouter.h"

#include "core/object/PropertyMap.h"
#include "gui/tray/TrayIcon.h"
#include "winsys/window/WindowConstants.h"
#include "winsys/window/WindowSystem.h"

namespace bh {

TrayCallbackRouter::TrayCallbackRouter(platform::WindowSystem& windows)
    : windows_(windows), taskbarCreated_(windows.RegisterMessage(u"TaskbarCreated")) {}

std::optional<intptr_t> TrayCallbackRouter::Handle(platform::WindowHandle window, uint32_t message,
                                                   uintptr_t wParam, intptr_t lParam, const ItemAt& itemAt,
                                                   const EachItem& each) {
  if (message == taskbarCreated_) {
    // The area started again and forgot every icon.
    each([](IActionTarget* item) {
      if (item) item->Action(Value(HashName("trayreset")), Value(int32_t(0)));
    });
    return 1;
  }
  if (message != kTrayCallbackMessage) return std::nullopt;
  IActionTarget* item = itemAt(uint32_t(wParam));
  if (!item) return 0;
  // Keep the item alive through what its actions may do to the table.
  InterfacePtr<IActionTarget> hold(item);
  switch (lParam) {
    case platform::WM_LBUTTONDOWN: {
      const uint32_t time = windows_.MessageTime();
      if (!lastClick_ || time - *lastClick_ > kThrottleMs) {
        lastClick_ = time;
        item->Action(Value(HashName("activate")), Value(int32_t(0)));
      }
      windows_.Post(window, platform::WM_NULL, 0, 0);
      break;
    }
    case platform::WM_RBUTTONDOWN: {
      const platform::POINT at = windows_.MessagePosition();
      windows_.SetForegroundWindow(window);
      windows_.Post(window, platform::WM_NULL, 0, 0);
      PropertyMap popup;
      popup.SetById(HashName("time"), Value(uint64_t(windows_.MessageTime())));
      popup.SetById(HashName("button"), Value(uint32_t(1)));
      popup.SetById(HashName("x"), Value(int32_t(int16_t(at.x))));
      popup.SetById(HashName("rootx"), Value(int32_t(int16_t(at.x))));
      popup.SetById(HashName("y"), Value(int32_t(int16_t(at.y))));
      popup.SetById(HashName("rooty"), Value(int32_t(int16_t(at.y))));
      item->Action(Value(HashName("context-popup")), Value(std::move(popup)));
      break;
    }
    case kTrayBalloonClicked:
      item->Action(Value(HashName("trayballoonclicked")), Value(int32_t(0)));
      windows_.Post(window, platform::WM_NULL, 0, 0);
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace bh
