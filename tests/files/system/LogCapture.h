#pragma once
// Collects the file-access log lines written while it lives.
#include <string>
#include <vector>

#include "files/log/FileLog.h"

namespace bh::test {

class LogCapture {
 public:
  LogCapture() {
    SetFileLogSink([this](std::string line) { lines_.push_back(std::move(line)); });
  }
  ~LogCapture() { SetFileLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }
  // The line holding `text`, or empty.
  std::string Find(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace bh::test
