#include "tests/winsys/window/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>

extern char** environ;

namespace bh::platform::test {

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Opens the display, or nullptr; X errors of the probe are not fatal.
Display* Probe(const std::string& name) { return XOpenDisplay(name.c_str()); }

}  // namespace

bool PollUntil(const std::function<bool()>& step, int ms, int descriptor) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    if (step()) return true;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd fd{descriptor, POLLIN, 0};
    poll(&fd, descriptor >= 0 ? 1 : 0, int(std::min<int64_t>(left, 10)));
  }
}

bool XSession::Installed(const std::string& program) {
  const char* path = getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string candidate = all.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t XSession::Launch(const std::vector<std::string>& args, int stdinFd, int* stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int out[2] = {-1, -1};
  if (stdoutFd) {
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (stdinFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  if (!name_.empty()) env.push_back("DISPLAY=" + name_);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (stdoutFd) {
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return -1;
    }
    *stdoutFd = out[0];
  }
  return rc == 0 ? pid : -1;
}

void XSession::End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool XSession::Start() {
  if (!Installed("Xvfb")) {
    error_ = "Xvfb is not installed";
    return false;
  }
  for (int n = 71; n < 171; ++n) {
    if (Exists("/tmp/.X11-unix/X" + std::to_string(n)) || Exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    const std::string name = ":" + std::to_string(n);
    const std::string saved = name_;
    name_.clear();
    server_ = Launch({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (server_ < 0) break;
    bool up = false;
    bool died = false;
    PollUntil(
        [&] {
          if (waitpid(server_, nullptr, WNOHANG) == server_) {
            died = true;
            return true;
          }
          if (Display* d = Probe(name)) {
            XCloseDisplay(d);
            up = true;
            return true;
          }
          return false;
        },
        10'000);
    if (up) {
      name_ = name;
      return true;
    }
    if (!died) End(server_);
    server_ = -1;
    // Another server took the number meanwhile: try the next one.
  }
  error_ = "Xvfb did not start";
  return false;
}

void XSession::Stop() {
  StopTray();
  End(manager_);
  manager_ = -1;
  End(server_);
  server_ = -1;
}

bool XSession::StartWindowManager() {
  if (!Installed("openbox")) return false;
  manager_ = Launch({"openbox", "--sm-disable"});
  if (manager_ < 0) return false;
  Display* d = Probe(name_);
  if (!d) return false;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const bool ok = PollUntil(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data) XFree(data);
        return count == 1;
      },
      10'000);
  XCloseDisplay(d);
  return ok;
}

bool XSession::TrayOwned() {
  Display* d = Probe(name_);
  if (!d) return false;
  const Atom selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  const bool owned = XGetSelectionOwner(d, selection) != None;
  XCloseDisplay(d);
  return owned;
}

bool XSession::StartTray() {
  if (!Installed("trayer")) return false;
  tray_ = Launch({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                  "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false", "--transparent", "false"});
  if (tray_ < 0) return false;
  return PollUntil([&] { return TrayOwned(); }, 10'000);
}

void XSession::StopTray() {
  End(tray_);
  tray_ = -1;
}

}  // namespace bh::platform::test
