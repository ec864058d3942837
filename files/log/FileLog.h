#pragma once
// The file-access log: one line per file operation with what was asked, the
// result or error and the microseconds it took. The log is on exactly while
// a sink is set; with the log off no text is formatted and no clock is read.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace bh {

using FileLogSink = std::function<void(std::string line)>;

// True while a sink is set.
bool IsFileLogOn() noexcept;
// Replaces the sink (an empty one turns the log off); waits until no line is
// being handed over, and destroys the previous sink after the replacement.
void SetFileLogSink(FileLogSink sink);

// The clocks a line reads: the low 32 bits of the millisecond clock for the
// prefix and the microsecond clock for the timing. A seam for tests; null
// members restore the program's clocks.
struct FileLogClock {
  uint64_t (*milliseconds)() = nullptr;
  uint64_t (*microseconds)() = nullptr;
};
void SetFileLogClock(FileLogClock clock);

// One line under construction, on the stack of the operation writing it.
// The line finishes itself when it goes out of scope, on every way out of
// the operation, exceptions included, unless Finish was called before.
class FileLogLine {
 public:
  static constexpr size_t kCapacity = 1024;

  FileLogLine() noexcept;
  ~FileLogLine();
  FileLogLine(const FileLogLine&) = delete;
  FileLogLine& operator=(const FileLogLine&) = delete;

  bool IsOn() const noexcept { return start_ != 0; }
  // printf-style append. The first append of a line writes the minutes,
  // seconds and milliseconds prefix; the timing starts after it.
  void Append(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  // Appends "  us = " and the elapsed microseconds and hands the line to the
  // sink. Does nothing on a line that is off or already finished.
  void Finish() noexcept;

  void AppendV(const char* format, va_list args) noexcept;

  const char* Text() const noexcept { return text_; }
  uint32_t Length() const noexcept { return length_; }

 private:
  uint64_t start_;
  char text_[kCapacity];
  uint32_t length_ = 0;
};

// A line with one text, finished at once.
void FileLog(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace bh
