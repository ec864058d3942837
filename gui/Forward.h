#pragma once
// Class declarations of the gui module.

namespace bh {

struct IActionTarget;
struct ITrayIconHost;
struct IChildActions;
class TrayIcon;
class TrayCallbackRouter;
struct AnimationCancelSlot;
struct IconAnimation;

}  // namespace bh
