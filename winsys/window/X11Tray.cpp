// The X11 backend's notification area: each icon is a small window that the
// tray embeds (the system tray protocol over XEmbed). A new tray announces
// itself with a MANAGER message; then every icon is gone and the program
// hears "TaskbarCreated" to add them again.
#include <algorithm>

#include "winsys/draw/Graphics.h"
#include "winsys/window/X11State.h"

namespace bh::platform {

namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int32_t kDefaultIconSize = 22;
constexpr uint32_t kDoubleClickMs = 500;
// Behind icon pixels where the tray's own background cannot be read.
constexpr uint32_t kTrayBackground = 0xF0F0F0;

}  // namespace

bool X11Display::State::TrayPresent() {
  const Window owner = XGetSelectionOwner(display, atoms.trayManagerSelection);
  if (owner != trayManager) {
    trayManager = owner;
    // Its end shows as DestroyNotify.
    if (owner) XSelectInput(display, owner, StructureNotifyMask);
  }
  return owner != None;
}

void X11Display::State::SyncTray() {
  if (!windows) return;
  const std::vector<WindowSystem::TrayIcon>& icons = windows->TrayIcons();
  // Icons that went away.
  for (auto it = trayWindows.begin(); it != trayWindows.end();) {
    const bool kept = std::any_of(icons.begin(), icons.end(), [&](const WindowSystem::TrayIcon& icon) {
      return icon.window == it->first.first && icon.id == it->first.second;
    });
    if (kept) {
      ++it;
      continue;
    }
    trayByWindow.erase(it->second.window);
    XDestroyWindow(display, it->second.window);
    it = trayWindows.erase(it);
  }
  TrayPresent();
  for (const WindowSystem::TrayIcon& icon : icons) {
    const auto key = std::make_pair(icon.window, icon.id);
    auto it = trayWindows.find(key);
    if (it == trayWindows.end()) {
      TrayWindow tray;
      tray.width = tray.height = kDefaultIconSize;
      XSetWindowAttributes a{};
      a.background_pixmap = ParentRelative;
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | EnterWindowMask |
                     LeaveWindowMask;
      tray.window = XCreateWindow(display, root, 0, 0, unsigned(tray.width), unsigned(tray.height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &a);
      // Embedders size the icon from its size hints.
      XSizeHints* size = XAllocSizeHints();
      size->flags = PMinSize | PBaseSize;
      size->min_width = size->base_width = tray.width;
      size->min_height = size->base_height = tray.height;
      XSetWMNormalHints(display, tray.window, size);
      XFree(size);
      const long info[2] = {0, kXembedMapped};
      XChangeProperty(display, tray.window, atoms.xembedInfo, atoms.xembedInfo, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(info), 2);
      it = trayWindows.emplace(key, tray).first;
      trayByWindow[tray.window] = key;
      if (trayManager) {
        SendClientMessage(trayManager, trayManager, atoms.trayOpcode, CurrentTime, kSystemTrayRequestDock,
                          long(tray.window), 0, 0, NoEventMask);
      }
    }
    TrayWindow& tray = it->second;
    if (tray.tip != icon.tip || tray.icon != icon.icon) {
      if (tray.tip != icon.tip) {
        tray.tip = icon.tip;
        const std::string utf8 = ToUtf8(icon.tip);
        XChangeProperty(display, tray.window, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
      }
      tray.icon = icon.icon;
      DrawTrayIcon(tray);
    }
  }
  XFlush(display);
}

void X11Display::State::DrawTrayIcon(TrayWindow& tray) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, tray.window, &attributes) || attributes.map_state != IsViewable) return;
  tray.width = attributes.width;
  tray.height = attributes.height;
  if (tray.width <= 0 || tray.height <= 0) return;
  XClearWindow(display, tray.window);
  BackBuffer canvas;
  canvas.width = tray.width;
  canvas.height = tray.height;
  canvas.pixels.assign(size_t(tray.width) * size_t(tray.height), kTrayBackground);
  // The tray's own background under the icon, when it can be read.
  if (XImage* under = XGetImage(display, tray.window, 0, 0, unsigned(tray.width), unsigned(tray.height), AllPlanes,
                                ZPixmap)) {
    for (int32_t y = 0; y < tray.height; ++y) {
      for (int32_t x = 0; x < tray.width; ++x) {
        canvas.pixels[size_t(y) * size_t(tray.width) + size_t(x)] = uint32_t(XGetPixel(under, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(under);
  }
  Graphics* g = Graphics::Current();
  const IconHandle picture = g ? g->IconPicture(tray.icon) : nullptr;
  if (picture) {
    // Scaled to fit (nearest pixel), centred, blended by its alpha.
    const int32_t side = std::min(tray.width, tray.height);
    const int32_t size = std::min(side, int32_t(std::max(picture->Width(), picture->Height())));
    const int32_t ox = (tray.width - size) / 2;
    const int32_t oy = (tray.height - size) / 2;
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) {
        const uint32_t p = picture->Pixel(uint32_t(x) * picture->Width() / uint32_t(size),
                                          uint32_t(y) * picture->Height() / uint32_t(size));
        const uint32_t a = p >> 24;
        uint32_t& d = canvas.pixels[size_t(oy + y) * size_t(tray.width) + size_t(ox + x)];
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t s = (p >> shift) & 0xFF;
          const uint32_t b = (d >> shift) & 0xFF;
          out |= ((s * a + b * (255 - a) + 127) / 255) << shift;
        }
        d = out;
      }
    }
  }
  PutPixels(tray.window, canvas, RECT{0, 0, tray.width, tray.height});
}

bool X11Display::State::HandleTrayEvent(XEvent& event) {
  if (event.type == DestroyNotify && event.xdestroywindow.window == trayManager && trayManager) {
    // The tray went away: our icons fell back to the root window; keep
    // them out of sight until a new tray asks for them.
    trayManager = 0;
    for (auto& [key, tray] : trayWindows) XUnmapWindow(display, tray.window);
    XFlush(display);
    return true;
  }
  auto found = trayByWindow.find(event.xany.window);
  if (found == trayByWindow.end()) return false;
  const auto [window, id] = found->second;
  auto it = trayWindows.find(found->second);
  if (it == trayWindows.end()) return true;
  TrayWindow& tray = it->second;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) DrawTrayIcon(tray);
      break;
    case ConfigureNotify:
    case MapNotify:
      DrawTrayIcon(tray);
      break;
    case ReparentNotify:
      if (event.xreparent.parent == root) XUnmapWindow(display, tray.window);
      break;
    case EnterNotify:
    case LeaveNotify:
      // The pointer over the icon shows its tooltip after a while.
      if (event.xcrossing.mode == NotifyNormal) windows->HoverTrayIcon(window, id, event.type == EnterNotify);
      break;
    case ButtonPress:
    case ButtonRelease: {
      const unsigned button = event.xbutton.button;
      if (button < Button1 || button > Button3) break;
      const uint32_t base = button == Button1 ? WM_LBUTTONDOWN : button == Button2 ? WM_MBUTTONDOWN : WM_RBUTTONDOWN;
      uint32_t message = event.type == ButtonPress ? base : base + 1;
      if (event.type == ButtonPress) {
        // A second press soon after the first is a double click.
        if (tray.lastButton == button && event.xbutton.time - tray.lastPress <= kDoubleClickMs) {
          message = base + 2;
          tray.lastButton = 0;
        } else {
          tray.lastButton = button;
          tray.lastPress = event.xbutton.time;
        }
      }
      // A press takes the tooltip away.
      if (event.type == ButtonPress) windows->HoverTrayIcon(window, id, false);
      windows->ClickTrayIcon(window, id, message, POINT{event.xbutton.x_root, event.xbutton.y_root});
      break;
    }
    default:
      break;
  }
  return true;
}

void X11Display::State::TrayManagerChanged() {
  TrayPresent();
  // A new tray knows none of our icons: they go, and the program is told
  // to add them again.
  windows->TrayRestarted();
}

}  // namespace bh::platform
