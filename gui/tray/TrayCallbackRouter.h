#pragma once
// The part of a top-level window that turns the notification area's
// messages into actions on the command items it handed out (tray icons):
//
//   callback message, lParam WM_LBUTTONDOWN   "activate" (0), at most once
//       per 1000 ms of message time; WM_NULL posted to the window after
//       every left press
//   lParam WM_RBUTTONDOWN   the window comes to the foreground, WM_NULL is
//       posted, then "context-popup" with time, button 1 and the pointer
//   lParam balloon clicked   "trayballoonclicked" (0), then WM_NULL
//   "TaskbarCreated"   "trayreset" (0) to every item
//
// Other mouse messages are ignored. The window element of the toolkit owns
// one router and its own table of command ids; until it exists, any window
// procedure can use it.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "gui/tray/TrayIconHost.h"
#include "platform/Message.h"

namespace bh::platform {
class WindowSystem;
}

namespace bh {

class TrayCallbackRouter {
 public:
  static constexpr uint32_t kThrottleMs = 1000;

  // The item registered under a command id (null: none, or it takes no
  // actions), and a walk over every live item.
  using ItemAt = std::function<IActionTarget*(uint32_t id)>;
  using EachItem = std::function<void(const std::function<void(IActionTarget*)>&)>;

  // Registers "TaskbarCreated".
  explicit TrayCallbackRouter(platform::WindowSystem& windows);

  uint32_t TaskbarCreatedMessage() const noexcept { return taskbarCreated_; }

  // The answer for the window's procedure, or nullopt when the message is
  // not the notification area's.
  std::optional<intptr_t> Handle(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam, const ItemAt& itemAt, const EachItem& each);

 private:
  platform::WindowSystem& windows_;
  uint32_t taskbarCreated_;
  // Message time of the last accepted left click; none before the first.
  std::optional<uint32_t> lastClick_;
};

}  // namespace bh
