#pragma once
// A tray icon's animation: a list of icon values shown in turn, one every
// period, starting on the next pass of the main loop.
//
// The running animation and the tray icon share one AnimationCancelSlot. At
// any moment it holds the way to stop the step that comes next: first the
// withdrawal of the posted first step, then, while a step runs, a flag that
// keeps it from scheduling another, then the withdrawal of the timed next
// step. The animation holds no reference to the tray icon: whoever stops
// the tray icon's life must call the slot first.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/object/Value.h"

namespace bh {

class TrayIcon;

struct AnimationCancelSlot {
  std::function<void()> cancel;

  // Runs the held callable once and empties the slot.
  void Fire() {
    std::function<void()> held = std::move(cancel);
    cancel = nullptr;
    if (held) held();
  }
};

struct IconAnimation {
  static constexpr uint64_t kPeriodNs = 750'000'000;

  std::shared_ptr<AnimationCancelSlot> slot;
  uint64_t periodNs = kPeriodNs;
  TrayIcon* tray = nullptr;  // not counted
  ValueList icons;
};

// Posts the first step on the application's normal queue.
std::shared_ptr<AnimationCancelSlot> StartIconAnimation(uint64_t periodNs, TrayIcon* tray, ValueList icons);
// One step: shows the first icon and moves it to the end, then schedules
// the next step unless it was stopped meanwhile. An empty list shows
// "blank" and ends the animation.
void IconAnimationStep(IconAnimation& animation);
// Schedules the next step a period from now; answers its withdrawal.
std::function<void()> ScheduleIconAnimationStep(const IconAnimation& animation);

}  // namespace bh
