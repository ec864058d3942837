#include "files/log/FileLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "base/text/NumberText.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

uint64_t DefaultMilliseconds() { return MonotonicMilliseconds(); }
uint64_t DefaultMicroseconds() { return MonotonicMicroseconds(); }

struct LogState {
  // Set while a sink is installed; read without a lock by IsFileLogOn.
  std::atomic<bool> on{false};
  // Held while one line is handed to the sink and while the sink changes.
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  FileLogSink sink;
  std::atomic<uint64_t (*)()> milliseconds{&DefaultMilliseconds};
  std::atomic<uint64_t (*)()> microseconds{&DefaultMicroseconds};
};

LogState& State() {
  // Never destroyed: lines may still be written while the process exits.
  static LogState* state = new LogState;
  return *state;
}

void EmitFileLogLine(std::string text) noexcept {
  LogState& state = State();
  if (state.busy.test_and_set(std::memory_order_acquire)) return;
  try {
    if (state.sink) state.sink(std::move(text));
  } catch (...) {
    // A sink that fails loses its line, never the operation.
  }
  state.busy.clear(std::memory_order_release);
}

}  // namespace

bool IsFileLogOn() noexcept { return State().on.load(std::memory_order_relaxed); }

void SetFileLogSink(FileLogSink sink) {
  LogState& state = State();
  while (state.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  std::swap(state.sink, sink);
  state.on.store(static_cast<bool>(state.sink), std::memory_order_relaxed);
  state.busy.clear(std::memory_order_release);
  // `sink` now holds the previous callable, destroyed here outside the flag.
}

void SetFileLogClock(FileLogClock clock) {
  State().milliseconds.store(clock.milliseconds ? clock.milliseconds : &DefaultMilliseconds);
  State().microseconds.store(clock.microseconds ? clock.microseconds : &DefaultMicroseconds);
}

FileLogLine::FileLogLine() noexcept : start_(IsFileLogOn() ? 1 : 0) { text_[0] = 0; }

FileLogLine::~FileLogLine() { Finish(); }

void FileLogLine::Append(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  AppendV(format, args);
  va_end(args);
}

void FileLogLine::AppendV(const char* format, va_list args) noexcept {
  if (start_ == 0 || length_ > kCapacity - 4) return;
  if (length_ == 0) {
    const uint32_t t = static_cast<uint32_t>(State().milliseconds.load()());
    const int n = std::snprintf(text_, kCapacity, "%u:%.2u.%.3u> ", t / 60000u, (t % 60000u) / 1000u, t % 1000u);
    if (n > 0) length_ += static_cast<uint32_t>(n);
  }
  if (length_ < kCapacity) {
    const int n = std::vsnprintf(text_ + length_, kCapacity - length_, format, args);
    text_[kCapacity - 1] = 0;
    if (n > 0) length_ += static_cast<uint32_t>(n);
  }
  if (start_ == 1) start_ = State().microseconds.load()();
}

void FileLogLine::Finish() noexcept {
  if (start_ == 0) return;
  const uint64_t elapsed = State().microseconds.load()() - start_;
  try {
    Append("  us = %s", UInt64ToString(elapsed).c_str());
    std::string line(text_);
    start_ = 0;
    EmitFileLogLine(std::move(line));
  } catch (...) {
    start_ = 0;
  }
}

void FileLog(const char* format, ...) noexcept {
  FileLogLine line;
  if (!line.IsOn()) return;
  va_list args;
  va_start(args, format);
  line.AppendV(format, args);
  va_end(args);
}

}  // namespace bh
