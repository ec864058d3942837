#pragma once
// Automatic shutdown: about every 1.63 seconds for the whole run, the
// application object checks whether no transfer has been active for the
// configured delay; then, by the "autoshutdown" mode, it lets the computer
// sleep (1), quits the program (2) or opens the countdown window that shuts
// the computer down (3). At every check that does not let the computer
// sleep it asks to keep the computer awake.
//
// Main thread only.
#include <cstdint>
#include <functional>

#include "core/lifetime/LifetimeGuard.h"
#include "core/object/Value.h"

namespace bh {

class AppObject;

inline constexpr uint64_t kAutoShutdownPeriodNs = 1'630'000'000;

class AutoShutdown {
 public:
  // What the check touches outside the object; tests record.
  struct Environment {
    std::function<uint64_t()> nowMs;                      // MonotonicMilliseconds
    std::function<void(bool system, bool display)> keepAwake;
    std::function<bool()> windowOpen;
    std::function<void()> openWindow;
    std::function<void()> closeWindow;
    std::function<void()> quit;
  };

  explicit AutoShutdown(AppObject& app);
  ~AutoShutdown();
  AutoShutdown(const AutoShutdown&) = delete;
  AutoShutdown& operator=(const AutoShutdown&) = delete;

  void SetEnvironment(Environment environment) { env_ = std::move(environment); }

  // Starts the repeating check (the first on the next turn of the loop).
  void Start();
  // Cancels it; a check in progress finishes and does not re-arm.
  void Stop();
  bool Running() const noexcept { return tick_.HasPending(); }

  void Check();
  // "shutdown_ok": 1 when the mode is on and both idle times are reached.
  Value ShutdownOk();

 private:
  void Arm(uint64_t dueNs);
  uint64_t ModeThreshold(int32_t mode) const;
  uint64_t IdleThreshold() const;
  uint64_t IdleTime(uint64_t now) const;
  void CloseAndKeepAwake();

  AppObject& app_;
  Environment env_;
  bool firstCheck_ = true;
  uint64_t idleSince_ = 0;
  bool stopped_ = false;
  bool noticeShown_ = false;
  LifetimeGuard tick_;  // last: goes first; the next check
};

}  // namespace bh
