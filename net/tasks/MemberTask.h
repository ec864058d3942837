#pragma once
// A task that calls one member function of its target each time it runs. It
// never deletes itself; destroying it while queued withdraws it.
#include "core/app/PostedTask.h"

namespace bh {

template <class Target, void (Target::*Method)()>
class MemberTask final : public PostedTask {
 public:
  explicit MemberTask(Target& target, TaskQueue* owner = nullptr) noexcept : PostedTask(owner), target_(target) {}
  void Run() override { (target_.*Method)(); }

 private:
  Target& target_;
};

}  // namespace bh
