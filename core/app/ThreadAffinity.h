#pragma once
// The thread that an object's single-threaded operations belong to, for the
// debug check at their entries: the application's main thread, a task
// queue's consumer. An affinity that has no thread yet lets every caller
// pass, so an object may be made before it knows the thread that will use it.
//
// The check is meant for assert(), so release builds pay nothing for it.
#include <thread>

namespace bh {

class ThreadAffinity {
 public:
  ThreadAffinity() noexcept = default;
  explicit ThreadAffinity(std::thread::id thread) noexcept : thread_(thread) {}
  static ThreadAffinity OfCallingThread() noexcept { return ThreadAffinity(std::this_thread::get_id()); }

  void Bind(std::thread::id thread) noexcept { thread_ = thread; }
  std::thread::id Thread() const noexcept { return thread_; }
  // Whether the caller runs on the thread, or no thread is bound yet.
  bool IsCurrent() const noexcept {
    return thread_ == std::thread::id{} || thread_ == std::this_thread::get_id();
  }

 private:
  std::thread::id thread_{};
};

}  // namespace bh
