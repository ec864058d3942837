#include "web/front/ReloadTick.h"

#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"

namespace bh {

std::function<void()> StartReloadTick(std::weak_ptr<bool> alive, int64_t firstDelayMs, std::function<void()> tick) {
  struct TickState {
    bool cancelled = false;
    std::function<void()> timer;
  };
  auto state = std::make_shared<TickState>();
  // Each run arms the next one; the state is shared by the armed task and
  // the cancel, and the run itself only by the cancel, never by itself.
  auto run = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakRun = run;
  *run = [alive = std::move(alive), state, weakRun, tick = std::move(tick)] {
    auto flag = alive.lock();
    if (!flag || !*flag || state->cancelled) return;
    state->timer = nullptr;
    tick();
    if (state->cancelled) return;
    if (auto again = weakRun.lock()) state->timer = PostAfterMilliseconds(1000, *again);
  };
  state->timer = firstDelayMs > 0 ? PostAfterMilliseconds(firstDelayMs, *run) : PostCancellableToMainThread(*run);
  return [state, run] {
    state->cancelled = true;
    if (auto timer = std::exchange(state->timer, nullptr)) timer();
  };
}

}  // namespace bh
