#pragma once
// Running a program, usually this test binary, as a child process: its
// standard output and error are collected until every process holding them
// has ended (the child and anything it started), with a bound on the wait.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bh::test {

struct ChildResult {
  bool started = false;
  int status = 0;
  std::string output;

  bool Exited(int code) const { return started && WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool Signalled() const { return started && WIFSIGNALED(status); }
  std::string Describe() const {
    std::ostringstream text;
    if (!started) text << "not started";
    else if (WIFEXITED(status)) text << "exit " << WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) text << "signal " << WTERMSIG(status);
    text << "\n" << output;
    return text.str();
  }
};

// Runs `args[0]` with `args` and the current environment plus `extraEnvironment`
// (entries "NAME=value", which take precedence) and waits for it.
inline ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                            int timeoutSeconds = 60) {
  ChildResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    for (const std::string& extra : extraEnvironment) {
      const size_t eq = extra.find('=');
      if (entry.compare(0, eq + 1, extra, 0, eq + 1) == 0) overridden = true;
    }
    if (!overridden) environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return result;
  }
  result.started = true;
  // Until end of file: the child's restarted successor holds the pipe too.
  for (int rounds = 0; rounds < 100'000; ++rounds) {
    pollfd fd{fds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, timeoutSeconds * 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      result.output += "\n[timed out]";
      break;
    }
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, size_t(got));
  }
  close(fds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

// This test binary running only the test `filter`.
inline ChildResult RunSelf(const std::string& filter, std::vector<std::string> extraEnvironment) {
  return RunChild({"/proc/self/exe", "--gtest_filter=" + filter}, extraEnvironment);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A fresh folder under the test binary's temporary root.
inline std::string MakeTempFolder(const std::string& prefix) {
  const char* root = std::getenv("BH_TEST_ROOT");
  std::string pattern = std::string(root ? root : "/tmp") + "/" + prefix + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// Sanitizer options for a child that must see a failed allocation as null
// rather than have the sanitizer end the process.
inline std::vector<std::string> SanitizersAllowFailedAllocations() {
  std::vector<std::string> environment;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    std::string options = current ? current : "";
    if (!options.empty()) options += ":";
    environment.push_back(std::string(name) + "=" + options + "allocator_may_return_null=1");
  }
  return environment;
}

}  // namespace bh::test
