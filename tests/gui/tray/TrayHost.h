#pragma once
// A stand-in for the toolkit's top-level window element, for the tray icon's
// tests, and the test icons served through the icon cache.
#include <map>
#include <memory>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "files/icons/FileTypeIcons.h"
#include "gui/tray/TrayCallbackRouter.h"
#include "gui/tray/TrayIconHost.h"
#include "winsys/window/WindowSystem.h"

namespace bh::test {

using platform::WindowHandle;

constexpr uint32_t kFirstCommandId = 12000;
const uint32_t kColors[] = {0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
// Icons the tests name, served as icon resources: blank, red, green, blue, file.
const uint32_t kIconIds[] = {kBlankIconId, HashName("red"), HashName("green"), HashName("blue"), kFileIconId};

inline void RegisterTestIcons() {
  FileTypeIcons& icons = FileTypeIcons::Process();
  icons.SetIconResourceLoader([](uint32_t number, uint32_t size) {
    if (number < 1 || number > std::size(kColors)) return IconImage{};
    return IconImage{platform::MakeIcon(size, size, std::vector<uint32_t>(size_t(size) * size, kColors[number - 1])),
                     int32_t(size), int32_t(size)};
  });
  for (size_t i = 0; i < std::size(kIconIds); ++i) icons.RegisterIconResource(kIconIds[i], uint32_t(i + 1));
}

struct Heard {
  uint32_t key;
  Value argument;
};

// A stand-in for the toolkit's top-level window element: a real window on
// the headless display, a table of command ids from 12000, the router of
// the notification area's messages, and the owner that hears the tray
// icon's actions.
class Host : public ObjectImpl<PropertyObjectBase, ITrayIconHost, IActionTarget, IChildActions> {
 public:
  void Open(platform::WindowSystem& windows) {
    router_ = std::make_unique<TrayCallbackRouter>(windows);
    platform::WNDCLASSEXW c;
    c.lpfnWndProc = &Procedure;
    c.lpszClassName = u"TrayHost";
    windows.RegisterWindowClass(c);
    window_ = windows.CreateWindow(0, u"TrayHost", u"", platform::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, nullptr);
    hosts()[window_] = this;
  }
  void Close(platform::WindowSystem& windows) {
    hosts().erase(window_);
    windows.DestroyWindow(window_);
  }

  WindowHandle HostWindowHandle() override { return window_; }
  Value Action(const Value& key, const Value& argument) override {
    if (key == HashName("registermenuitem")) {
      items_.push_back(CastTo<IActionTarget>(argument.AsObj()));
      return Value(uint32_t(kFirstCommandId + items_.size() - 1));
    }
    if (key == HashName("unregistermenuitem")) {
      const uint32_t id = argument.ToUInt32Or(0);
      if (id >= kFirstCommandId && id - kFirstCommandId < items_.size()) items_[id - kFirstCommandId] = nullptr;
      unregistered.push_back(id);
      return Value(int32_t(1));
    }
    return Value(ValueType::Absent);
  }
  void AddChild(IObj* child, const PropertyMap&) override { children.push_back(child); }
  Value ChildAction(IObj*, const Value& key, const Value& argument) override {
    heard.push_back(Heard{key.ToUInt32Or(0), argument});
    return Value(int32_t(7));
  }

  std::vector<uint32_t> HeardKeys() const {
    std::vector<uint32_t> keys;
    for (const Heard& h : heard) keys.push_back(h.key);
    return keys;
  }

  std::vector<Heard> heard;
  std::vector<IObj*> children;
  std::vector<uint32_t> unregistered;

 private:
  static std::map<WindowHandle, Host*>& hosts() {
    static std::map<WindowHandle, Host*> map;
    return map;
  }
  static intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto it = hosts().find(window);
    platform::WindowSystem* windows = platform::WindowSystem::Current();
    if (it != hosts().end()) {
      Host* host = it->second;
      const auto answer = host->router_->Handle(
          window, message, wParam, lParam,
          [host](uint32_t id) -> IActionTarget* {
            return id >= kFirstCommandId && id - kFirstCommandId < host->items_.size()
                       ? host->items_[id - kFirstCommandId]
                       : nullptr;
          },
          [host](const std::function<void(IActionTarget*)>& visit) {
            for (IActionTarget* item : host->items_) visit(item);
          });
      if (answer) return *answer;
    }
    return windows->DefaultProcedure(window, message, wParam, lParam);
  }

  std::unique_ptr<TrayCallbackRouter> router_;
  WindowHandle window_ = 0;
  std::vector<IActionTarget*> items_;
};


}  // namespace bh::test
