#include "files/system/Spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/CrashSignals.h"

extern char** environ;

namespace bh {
namespace {

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  int Prepare(const std::string& workingFolder) {
    // Our threads may block signals they read elsewhere; the program must
    // start with none blocked and the default handlers.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, signal);
    int err = posix_spawnattr_setsigmask(&attributes_, &none);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // A session of its own, so that a signal to our terminal's foreground
    // group does not reach what the user opened.
    if (err == 0) {
      err = posix_spawnattr_setflags(&attributes_,
                                     POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    if (err == 0 && !workingFolder.empty()) {
      err = posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str());
    }
    return err;
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

int SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder) {
  if (program.empty()) return ENOENT;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSettings settings;
  int err = settings.Prepare(workingFolder);
  if (err != 0) return err;
  pid_t pid = 0;
  const bool searchPath = program.find('/') == std::string::npos;
  err = searchPath ? posix_spawnp(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ)
                   : posix_spawn(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ);
  if (err != 0) return err;
  // Nobody waits for the program, but it must not stay a zombie.
  std::thread([pid] {
    platform::PrepareCrashStack();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace bh
