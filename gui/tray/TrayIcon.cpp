#include "gui/tray/TrayIcon.h"

#include <algorithm>

#include "base/text/Utf8.h"
#include "base/text/WideText.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "files/icons/ExtensionIcons.h"
#include "files/icons/FileTypeIcons.h"
#include "gui/icons/IconObjects.h"
#include "winsys/window/WindowSystem.h"

namespace bh {

namespace {

const ClassRegistration kTrayIconClass(service::kWidgets, kTrayIconType, MakeObject<TrayIcon>);

// The word "false" as a layout stores it: its name id.
constexpr uint32_t kFalseWord = HashName("false");
static_assert(kFalseWord == 0x0f6bcef0u);
static_assert(kBlankIconId == 0xf2945adu);

constexpr uint32_t kShow = HashName("show");
constexpr uint32_t kHide = HashName("hide");
constexpr uint32_t kIsVisible = HashName("isvisible");
constexpr uint32_t kSetTooltip = HashName("settooltip");
constexpr uint32_t kSetTitle = HashName("settitle");
constexpr uint32_t kSetIcon = HashName("seticon");
constexpr uint32_t kShowBalloon = HashName("showballoon");
constexpr uint32_t kTrayReset = HashName("trayreset");
constexpr uint32_t kRegisterMenuItem = HashName("registermenuitem");
constexpr uint32_t kUnregisterMenuItem = HashName("unregistermenuitem");

constexpr uint32_t kIcon = HashName("icon");
constexpr uint32_t kTooltip = HashName("tooltip");
constexpr uint32_t kTitle = HashName("title");
constexpr uint32_t kText = HashName("text");

// An action key as its id: names are hashed, ids taken as they are.
uint32_t ActionId(const Value& key) {
  if (key.Type() == ValueType::String) return HashName(key.GetString());
  return key.ToUInt32Or(0);
}

Value Result(bool yes) { return Value(int32_t(yes ? 1 : 0)); }

// A text of the shell record: control characters made harmless, UTF-16, at
// most `units` units so that the zeroed field stays terminated. A pair of
// surrogates is kept whole or dropped whole.
template <size_t N>
void CopyText(char16_t (&field)[N], const Value& text, LineBreaks breaks, int32_t tabs, size_t units) {
  static_assert(N > 0);
  units = std::min(units, N - 1);
  const std::u16string wide = Utf8ToWide(SanitizeControlChars(text.GetString(), breaks, tabs));
  size_t n = std::min(units, wide.size());
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(wide.begin(), n, field);
}

// The icon of an icon value at `size` pixels: an id, a file extension or
// an icon name; 0 when none resolves.
platform::ObjectHandle ResolveIcon(const Value& value, uint32_t size) {
  IconImage image;
  if (value.IsInteger()) {
    image = FileTypeIcons::Get(uint32_t(value.ToUInt64Or(uint64_t(value.ToInt64Or(0)))), size);
  } else if (value.Type() == ValueType::String) {
    const std::string& text = value.GetString();
    if (!text.empty() && text[0] == '.') {
      image = GetFileIconForName(text, size);
    } else {
      image = FileTypeIcons::Get(HashName(text), size);
    }
  } else {
    image = FileTypeIcons::Get(0, size);
  }
  return IconObjectFor(image.icon);
}

}  // namespace

TrayIcon::~TrayIcon() {
  // A running animation holds a plain pointer to this object: it must not
  // outlive it, even when the tree let go without tearing the icon down.
  StopAnimation();
}

// --- Shell records ---

platform::NOTIFYICONDATAW TrayIcon::Record() const {
  platform::NOTIFYICONDATAW record;
  record.cbSize = kRecordSize;
  record.hWnd = hostWindow_;
  record.uID = uID_;
  return record;
}

bool TrayIcon::Shell(uint32_t operation, const platform::NOTIFYICONDATAW& record) const {
  platform::WindowSystem* windows = platform::WindowSystem::Current();
  return windows && windows->NotifyIcon(operation, record);
}

void TrayIcon::DeleteFromTray() {
  Shell(platform::NIM_DELETE, Record());
  shown_ = false;
}

void TrayIcon::AddToTray() {
  if (shown_) DeleteFromTray();
  if (!hostWindow_ || !icon_) return;
  platform::NOTIFYICONDATAW record = Record();
  record.uFlags = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
  record.uCallbackMessage = kTrayCallbackMessage;
  record.hIcon = icon_;
  CopyText(record.szTip, Value(tooltip_), LineBreaks::Keep, kKeepTabs, kAddTipUnits);
  shown_ = Shell(platform::NIM_ADD, record);
}

void TrayIcon::SetIcon(const Value& icon) {
  const Value blank(kBlankIconId);
  const Value& wanted = icon.IsTrue() ? icon : blank;
  platform::WindowSystem* windows = platform::WindowSystem::Current();
  const uint32_t size = uint32_t(windows ? windows->SystemMetric(platform::SM_CXSMICON) : 16);
  platform::ObjectHandle handle = ResolveIcon(wanted, size);
  if (!handle) handle = ResolveIcon(blank, size);
  icon_ = handle;
  // Without an icon the area keeps showing the previous one.
  if (!icon_ || !shown_) return;
  platform::NOTIFYICONDATAW record = Record();
  record.uFlags = platform::NIF_ICON;
  record.hIcon = icon_;
  Shell(platform::NIM_MODIFY, record);
}

void TrayIcon::SetTooltip(const Value& text) {
  tooltip_ = text.GetString();
  if (!shown_) return;
  platform::NOTIFYICONDATAW record = Record();
  record.uFlags = platform::NIF_TIP;
  CopyText(record.szTip, text, LineBreaks::Keep, kKeepTabs, kTipUnits);
  Shell(platform::NIM_MODIFY, record);
}

void TrayIcon::ShowBalloon(const Value& title, const Value& text) {
  if (!shown_) return;
  platform::NOTIFYICONDATAW record = Record();
  record.uFlags = platform::NIF_INFO;
  CopyText(record.szInfoTitle, title, LineBreaks::Replace, 4, kBalloonTitleUnits);
  CopyText(record.szInfo, text, LineBreaks::Keep, kKeepTabs, kBalloonTextUnits);
  record.uTimeout = kBalloonTimeoutMs;
  record.dwInfoFlags = platform::NIIF_INFO;
  Shell(platform::NIM_MODIFY, record);
}

// --- Animation ---

void TrayIcon::StopAnimation() {
  std::function<void()> cancel = std::move(animationCancel_);
  animationCancel_ = nullptr;
  if (cancel) cancel();
}

void TrayIcon::SetIconAction(const Value& value) {
  if (value == iconValue_) return;
  iconValue_ = value;
  StopAnimation();
  if (value.Type() == ValueType::List) {
    std::shared_ptr<AnimationCancelSlot> slot = StartIconAnimation(IconAnimation::kPeriodNs, this, value.GetList());
    animationCancel_ = [slot] { slot->Fire(); };
    return;
  }
  SetIcon(value);
}

// --- Set-up and teardown ---

Value TrayIcon::HostAction(uint32_t key, Value argument) {
  IActionTarget* host = CastTo<IActionTarget>(host_.Get());
  return host ? host->Action(Value(key), argument) : Value(ValueType::Absent);
}

PropertyMap TrayIcon::Setup(PropertyMap properties, const ConstructionStack& stack) {
  // 1. The window that contains the parent: the nearest object that hosts
  // tray icons, from the parent outwards along the stack, then along the
  // owner links of the outermost object on it.
  IObj* host = nullptr;
  for (auto it = stack.rbegin(); it != stack.rend() && !host; ++it) {
    if (CastTo<ITrayIconHost>(it->Get())) host = it->Get();
  }
  if (!host && !stack.empty()) {
    IObj* at = stack.front().Get();
    for (int depth = 0; at && depth < 256 && !host; ++depth) {
      IOwned* owned = CastTo<IOwned>(at);
      at = owned ? owned->GetOwner().Get() : nullptr;
      if (CastTo<ITrayIconHost>(at)) host = at;
    }
  }
  if (!SameObject(host, host_.Get())) host_ = InterfacePtr<IObj>(host);
  // 2. Its window.
  ITrayIconHost* hostFace = CastTo<ITrayIconHost>(host_.Get());
  hostWindow_ = hostFace ? hostFace->HostWindowHandle() : 0;
  // 3-5. Icon, tooltip; the title is read and dropped.
  SetIcon(properties.GetById(kIcon));
  SetTooltip(properties.GetById(kTooltip));
  (void)properties.GetById(kTitle);
  // 6. The command id.
  const Value id = HostAction(kRegisterMenuItem, Value(static_cast<IActionTarget*>(this)));
  uID_ = id.IsInteger() ? uint32_t(id.ToUInt64Or(uint64_t(id.ToInt64Or(0)))) : 0;
  // 7. Shown unless `show` says otherwise.
  const Value& show = properties.GetById(kShow);
  bool shown = true;
  if (!show.IsEmpty() && !show.IsAbsent()) shown = !(show.IsInteger() && show == kFalseWord) && show.IsTrue();
  if (shown) AddToTray();
  // 8. Among the owner's children.
  if (!stack.empty()) {
    if (IChildActions* owner = CastTo<IChildActions>(stack.back().Get())) {
      owner->AddChild(static_cast<IActionTarget*>(this), properties);
    }
  }
  // 9. The tree level keeps the owner link; every property stays for the
  // second phase.
  return PropertyObjectBase::Setup(std::move(properties), stack);
}

void TrayIcon::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  const Value& show = remaining.GetById(kShow);
  visible_ = show.IsEmpty() || show.IsAbsent() || (show.IsTrue() && !(show.IsInteger() && show == kFalseWord));
  const Value& tooltip = remaining.GetById(kTooltip);
  if (tooltip.Type() == ValueType::String && !tooltip.GetString().empty()) Action(Value(kSetTooltip), tooltip);
  PropertyObjectBase::Finish(std::move(remaining), stack);
}

void TrayIcon::Destroy(PropertyMap properties) {
  StopAnimation();
  if (shown_) DeleteFromTray();
  if (uID_ != 0) {
    HostAction(kUnregisterMenuItem, Value(uID_));
    uID_ = 0;
  }
  host_.Reset();
  hostWindow_ = 0;
  PropertyObjectBase::Destroy(std::move(properties));
}

// --- Actions ---

Value TrayIcon::Action(const Value& key, const Value& argument) {
  switch (ActionId(key)) {
    case kShow:
      if (!shown_) AddToTray();
      return Result(true);
    case kHide:
      if (shown_) DeleteFromTray();
      return Result(true);
    case kIsVisible:
      return Result(shown_);
    case kSetTooltip:
      SetTooltip(argument);
      return Result(true);
    case kSetTitle:
      return Result(true);
    case kSetIcon:
      SetIconAction(argument);
      return Result(true);
    case kShowBalloon:
      if (!shown_) return Result(false);
      ShowBalloon(argument.GetMap().GetById(kTitle), argument.GetMap().GetById(kText));
      return Result(true);
    case kTrayReset:
      shown_ = false;
      AddToTray();
      return Result(true);
    default:
      break;
  }
  // Everything else (the click notifications among it) is the owner's.
  IChildActions* owner = CastTo<IChildActions>(GetOwner().Get());
  return owner ? owner->ChildAction(static_cast<IActionTarget*>(this), key, argument) : Value(ValueType::Absent);
}

}  // namespace bh
