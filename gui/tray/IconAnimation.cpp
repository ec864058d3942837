#include "gui/tray/IconAnimation.h"

#include <algorithm>

#include "core/app/Application.h"
#include "core/app/PostedTask.h"
#include "core/time/Clock.h"
#include "files/icons/FileTypeIcons.h"
#include "gui/tray/TrayIcon.h"

namespace bh {

namespace {

// The first step, posted so that it runs on the next pass of the main loop.
class IconAnimationTask final : public PostedTask {
 public:
  IconAnimationTask(TaskQueue* queue, IconAnimation animation) : PostedTask(queue), animation_(std::move(animation)) {}
  void Run() override {
    IconAnimationStep(animation_);
    delete this;
  }

 private:
  IconAnimation animation_;
};

}  // namespace

std::shared_ptr<AnimationCancelSlot> StartIconAnimation(uint64_t periodNs, TrayIcon* tray, ValueList icons) {
  auto slot = std::make_shared<AnimationCancelSlot>();
  IconAnimation animation{slot, periodNs, tray, std::move(icons)};
  auto* task = new IconAnimationTask(&GetApplication().GetNormalQueue(), std::move(animation));
  // Deleting a queued task takes it out of its queue. The first step
  // replaces this callable before the task deletes itself.
  slot->cancel = [task] { delete task; };
  task->Post();
  return slot;
}

void IconAnimationStep(IconAnimation& animation) {
  auto stopped = std::make_shared<bool>(false);
  animation.slot->cancel = [stopped] { *stopped = true; };
  if (animation.icons.empty()) {
    animation.tray->StopAnimation();
    animation.tray->SetIcon(Value(kBlankIconId));
    return;
  }
  // The tray icon may stop the animation from inside SetIcon's calls; the
  // flag tells.
  animation.tray->SetIcon(animation.icons.front());
  std::rotate(animation.icons.begin(), animation.icons.begin() + 1, animation.icons.end());
  if (*stopped) return;
  animation.slot->cancel = ScheduleIconAnimationStep(animation);
}

std::function<void()> ScheduleIconAnimationStep(const IconAnimation& animation) {
  return GetApplication().ScheduleAt(MonotonicNanoseconds() + animation.periodNs,
                                     [next = animation]() mutable { IconAnimationStep(next); });
}

}  // namespace bh
