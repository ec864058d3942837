#pragma once
// TrayIcon: the element of kind "trayicon", one icon in the notification
// area while it is shown. It has no window of its own: it borrows its host
// window's handle as the owner of the icon and takes a command id from the
// host, which is the icon's id in the notification area. The host turns the
// notification area's messages for that id into actions on the tray icon
// (TrayCallbackRouter); the actions it does not handle itself travel on to
// its owner. See TrayIconHost.h for the faces it talks to.
//
// Life: made by the widgets factory (set-up finds the host, resolves the
// icon and tooltip, registers the id and adds the icon), then Finish (the
// second phase), actions, and ISetup::Destroy, which deletes the icon,
// stops a running animation and gives the id back. Destroy must come before
// the last reference goes.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "gui/tray/IconAnimation.h"
#include "gui/tray/TrayIconHost.h"
#include "winsys/window/WindowRecords.h"

namespace bh {

inline constexpr uint32_t kTrayIconType = HashName("trayicon");
static_assert(kTrayIconType == 0xbc040f8eu);

// The notification area's callback message and the balloon click it reports.
inline constexpr uint32_t kTrayCallbackMessage = 0x0400 + 4;
inline constexpr intptr_t kTrayBalloonClicked = 0x0400 + 5;

class TrayIcon : public ObjectImpl<PropertyObjectBase, IActionTarget> {
 public:
  // Limits of the shell record's texts, in UTF-16 units without the
  // terminator.
  static constexpr size_t kAddTipUnits = 63;
  static constexpr size_t kTipUnits = 127;
  static constexpr size_t kBalloonTitleUnits = 63;
  static constexpr size_t kBalloonTextUnits = 255;
  static constexpr uint32_t kBalloonTimeoutMs = 15000;
  // The shell record's size as the record is filled (without the balloon icon).
  static constexpr uint32_t kRecordSize = 952;

  // Set-up: host, icon, tooltip, command id, the icon shown unless `show`
  // says otherwise, then the owner takes it among its children.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  // The second phase: the element's own visible flag from `show`, and a
  // non-empty `tooltip` once more through "settooltip" (now uncut to 63).
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  // Teardown.
  void Destroy(PropertyMap properties) override;

  // A leaf: no message handler of its own, so IMsg is not answered.
  void* Cast(InterfaceId id) override { return id == IMsg::kId ? nullptr : ObjectImpl::Cast(id); }

  // IActionTarget: show, hide, isvisible, settooltip, settitle, seticon,
  // showballoon, trayreset; every other key goes to the owner.
  Value Action(const Value& key, const Value& argument) override;

  // Used by the animation.
  void SetIcon(const Value& icon);
  // Calls and clears the animation-cancel field.
  void StopAnimation();

  // Observation.
  bool Shown() const noexcept { return shown_; }
  bool ElementVisible() const noexcept { return visible_; }
  uint32_t CommandId() const noexcept { return uID_; }
  platform::ObjectHandle IconHandle() const noexcept { return icon_; }
  const std::string& Tooltip() const noexcept { return tooltip_; }
  bool Animating() const noexcept { return static_cast<bool>(animationCancel_); }
  // A leaf without a window takes no room.
  static constexpr int32_t kWidth = 0;
  static constexpr int32_t kHeight = 0;

 protected:
  TrayIcon() = default;
  ~TrayIcon() override;
  // The owner is kept; the child list joins through IChildActions::AddChild.
  Adoption AdoptionKind() const override { return Adoption::OwnerOnly; }

 private:
  platform::NOTIFYICONDATAW Record() const;
  bool Shell(uint32_t operation, const platform::NOTIFYICONDATAW& record) const;
  void AddToTray();
  void DeleteFromTray();
  void SetTooltip(const Value& text);
  void ShowBalloon(const Value& title, const Value& text);
  void SetIconAction(const Value& value);
  Value HostAction(uint32_t key, Value argument);

  InterfacePtr<IObj> host_;
  bool shown_ = false;
  uint32_t uID_ = 0;
  platform::ObjectHandle icon_ = 0;
  std::string tooltip_;
  platform::WindowHandle hostWindow_ = 0;
  std::function<void()> animationCancel_;
  Value iconValue_;
  // The element's own visible flag (not the shown flag).
  bool visible_ = true;
};

}  // namespace bh
