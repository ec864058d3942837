// The whole life of a process: this test binary runs itself as a child that
// goes through the process entry, and the parent ends it by a posted task or
// by a signal.
#include "core/app/ProcessEntry.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"

extern char** environ;

namespace bh {
namespace {

void Say(const std::string& text) {
  const std::string line = "@@" + text + "\n";
  ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
  (void)written;
}

// Runs only as the child of the tests below.
TEST(ProcessEntryChild, Run) {
  const char* role = std::getenv("BH_PROCESS_ROLE");
  if (!role) GTEST_SKIP() << "runs as a child of the process tests only";
  const std::string mode = role;
  AddStartupHook(50, [mode] {
    Say("startup");
    PostToMainThread([mode] {
      Say("ready");
      if (mode == "quit") GetApplication().Quit(7);
    });
  });
  AddLoopExitHook(50, [] { Say("loop-exit"); });
  AddShutdownHook(50, [] {
    std::string args;
    for (const std::string& a : CommandLineArguments()) args += "[" + a + "]";
    Say("shutdown " + args);
  });
  std::string name = "brindlehost", headless = "-headless", other = "caf\xc3\xa9";
  char* argv[] = {name.data(), headless.data(), other.data(), nullptr};
  const int code = RunProcess(3, argv);
  std::fflush(stdout);
  _exit(code);
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string output;

  // Reads until `marker` has appeared or the output ends; bounded in time.
  bool ReadUntil(const std::string& marker) {
    for (int rounds = 0; rounds < 2000; ++rounds) {
      if (output.find(marker) != std::string::npos) return true;
      pollfd fd{out, POLLIN, 0};
      if (poll(&fd, 1, 10'000) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(out, buffer, sizeof buffer);
      if (got <= 0) return output.find(marker) != std::string::npos;
      output.append(buffer, size_t(got));
    }
    return false;
  }
  int Wait() {
    ReadUntil("\x01never");
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    return status;
  }
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment) {
  Child child;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&child.pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  child.out = pipeFds[0];
  return child;
}

Child SpawnSelf(const std::string& role) {
  return Spawn({"/proc/self/exe", "--gtest_filter=ProcessEntryChild.Run"}, {"BH_PROCESS_ROLE=" + role});
}

TEST(ProcessEntry, APostedTaskQuitsTheLoopWithItsExitCode) {
  Child child = SpawnSelf("quit");
  ASSERT_GT(child.pid, 0);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << child.output;
  EXPECT_EQ(WEXITSTATUS(status), 7) << child.output;
  const size_t startup = child.output.find("@@startup");
  const size_t ready = child.output.find("@@ready");
  const size_t loopExit = child.output.find("@@loop-exit");
  const size_t shutdown = child.output.find("@@shutdown [-headless][caf\xc3\xa9]");
  ASSERT_NE(shutdown, std::string::npos) << child.output;
  EXPECT_LT(startup, ready);
  EXPECT_LT(ready, loopExit);
  EXPECT_LT(loopExit, shutdown);
}

TEST(ProcessEntry, TerminationSignalsQuitAsTheExitCommandWould) {
  for (int signo : {SIGTERM, SIGINT}) {
    Child child = SpawnSelf("signal");
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.ReadUntil("@@ready")) << child.output;
    kill(child.pid, signo);
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signo << "\n" << child.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find("@@loop-exit"), std::string::npos);
    EXPECT_NE(child.output.find("@@shutdown"), std::string::npos);
  }
}

// Whether the process has a handler for `signo`, from its status file.
bool CatchesSignal(pid_t pid, int signo) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signo - 1)) & 1;
    }
  }
  return false;
}

TEST(ProcessEntry, TheProgramStopsCleanlyOnSigint) {
  const char* binaryDir = std::getenv("BH_BINARY_DIR");
  const std::string program = std::string(binaryDir ? binaryDir : "") + "/brindlehost";
  if (!binaryDir || access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
  Child child = Spawn({program, "-headless"}, {});
  ASSERT_GT(child.pid, 0);
  bool catching = false;
  for (int i = 0; i < 20'000 && !catching; ++i) {
    catching = CatchesSignal(child.pid, SIGINT);
    if (!catching) usleep(1000);
  }
  ASSERT_TRUE(catching);
  kill(child.pid, SIGINT);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessEntry, HeadlessWithoutADisplayOrWithTheOption) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":5", 1);
  EXPECT_FALSE(IsHeadless({"-c", "config"}));
  EXPECT_TRUE(IsHeadless({"-headless"}));
  unsetenv("DISPLAY");
  EXPECT_TRUE(IsHeadless({}));
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace bh
