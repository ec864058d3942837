#pragma once
// A private X server for tests: Xvfb on a free display number, with openbox
// as window manager and trayer as notification area when they are
// installed, and helpers that run X tools (xdotool, xclip, import) while
// the test's message loop keeps going.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace bh::platform::test {

class XSession {
 public:
  XSession() = default;
  ~XSession() { Stop(); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  static bool Installed(const std::string& program);

  // Starts Xvfb and waits for it (bounded); false with a reason in Error().
  bool Start();
  void Stop();
  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }

  // Starts a program on the display; returns its pid (-1: failed).
  pid_t Launch(const std::vector<std::string>& args, int stdinFd = -1, int* stdoutFd = nullptr);
  // Ends a program we started, by its pid, and reaps it.
  static void End(pid_t pid);

  bool StartWindowManager();
  bool StartTray();
  void StopTray();
  // Whether a tray owns the notification-area selection.
  bool TrayOwned();
  pid_t Tray() const { return tray_; }

 private:
  std::string name_;
  std::string error_;
  pid_t server_ = -1;
  pid_t manager_ = -1;
  pid_t tray_ = -1;
};

// Runs `step` until it returns true or `ms` milliseconds pass; between
// steps it waits for the display descriptor or 10 ms.
bool PollUntil(const std::function<bool()>& step, int ms, int descriptor = -1);

}  // namespace bh::platform::test
