#pragma once
// ThrottleRegistry: every live throttle, in an incoming and an outgoing
// list, and the task that ticks them all every 50 ms on the network's main
// loop (its fast tick list). The task is posted by the first throttle and
// withdrawn when the last one goes. Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/app/PostedTask.h"

namespace bh {

class Throttle;
enum class ThrottleDirection : uint8_t;

class ThrottleRegistry {
 public:
  // The process's one registry.
  static ThrottleRegistry& Get();

  ThrottleRegistry() = default;
  ~ThrottleRegistry();
  ThrottleRegistry(const ThrottleRegistry&) = delete;
  ThrottleRegistry& operator=(const ThrottleRegistry&) = delete;

  // Appends the throttle to the list of its direction and posts the tick
  // task unless it is queued.
  void Add(Throttle& throttle);
  // Takes the throttle out of its list; a walk in progress goes on with the
  // next one. Withdraws the tick task when both lists are empty.
  void Remove(Throttle& throttle);
  // Ticks every throttle, incoming ones first. A throttle may be destroyed
  // by the tick of another; the walk stays valid.
  void TickAll(uint32_t now);

  size_t Count(ThrottleDirection direction) const noexcept;
  bool IsTickQueued() const noexcept { return task_.IsQueued(); }

 private:
  class TickTask final : public PostedTask {
   public:
    explicit TickTask(ThrottleRegistry& registry) noexcept : registry_(registry) {}
    void Run() override;

   private:
    ThrottleRegistry& registry_;
  };

  struct List {
    std::vector<Throttle*> throttles;
    size_t cursor = 0;  // the next throttle the walk visits
  };

  List& ListOf(ThrottleDirection direction) noexcept;
  void TickList(List& list, uint32_t now);

  List lists_[2];
  TickTask task_{*this};
};

}  // namespace bh
