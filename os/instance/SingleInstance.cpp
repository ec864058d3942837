#include "os/instance/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/registry/AppIdentity.h"

namespace bh {
namespace {

constexpr int kExchangeTimeoutMs = 3000;
constexpr size_t kMaxCommandBytes = 1024;
constexpr char kAcknowledge = '1';

// A folder that is ours alone: made with mode 0700, or an existing one
// owned by us with no access for others.
bool IsPrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

std::string InstanceFile(const std::string& instanceName, const char* suffix) {
  const std::string folder = InstanceFolder();
  if (folder.empty()) return {};
  return folder + "/instance" + instanceName + suffix;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool PeerIsSameUser(int socket) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == geteuid();
}

// Waits for `events` on `socket` for at most the exchange time-out.
bool WaitFor(int socket, short events) {
  pollfd entry{socket, events, 0};
  int result;
  do {
    result = poll(&entry, 1, kExchangeTimeoutMs);
  } while (result < 0 && errno == EINTR);
  return result == 1;
}

// The listener's state, shared by its thread, the posted handlers and the
// stop callable.
struct ListenerState {
  int listenSocket = -1;
  int wake = -1;
  std::string path;
  std::function<void(std::string)> onCommand;
  std::function<void(NetErrorCode)> onError;
  std::shared_ptr<bool> live = std::make_shared<bool>(true);
  std::thread thread;
};

void PostToMain(const std::shared_ptr<bool>& live, std::function<void()> fn) {
  PostTask(GetApplication().GetNormalQueue(), [weak = std::weak_ptr<bool>(live), fn = std::move(fn)] {
    if (auto alive = weak.lock(); alive && *alive) fn();
  });
}

void ServeOne(ListenerState& state, int connection) {
  if (!PeerIsSameUser(connection)) return;  // refused unread
  std::string command;
  char buffer[256];
  while (command.size() < kMaxCommandBytes && WaitFor(connection, POLLIN)) {
    const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    command.append(buffer, size_t(got));
  }
  if (command.size() > kMaxCommandBytes) return;
  PostToMain(state.live, [&state, command] { state.onCommand(command); });
  send(connection, &kAcknowledge, 1, MSG_NOSIGNAL);
}

void ListenLoop(ListenerState* state) {
  pollfd entries[2] = {{state->listenSocket, POLLIN, 0}, {state->wake, POLLIN, 0}};
  for (;;) {
    entries[0].revents = entries[1].revents = 0;
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      const NetErrorCode code = NetErrorFromErrno(errno);
      PostToMain(state->live, [state, code] { state->onError(code); });
      return;
    }
    if (entries[1].revents) return;
    if (!(entries[0].revents & POLLIN)) continue;
    const int connection = accept4(state->listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ServeOne(*state, connection);
    close(connection);
  }
}

}  // namespace

std::string InstanceFolder() {
  const std::string name = GetAppName().empty() ? std::string("Brindlehost") : GetAppName();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime && *runtime == '/' ? std::string(runtime) + "/" + name
                                                        : "/tmp/" + name + "-" + std::to_string(geteuid());
  return IsPrivateFolder(folder) ? folder : std::string();
}

std::function<void()> SingleInstanceLock(const std::string& instanceName) {
  const std::string path = InstanceFile(instanceName, ".lock");
  if (path.empty()) return [] {};
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return [] {};
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return {};
  }
  auto released = std::make_shared<bool>(false);
  return [file, released] {
    if (*released) return;
    *released = true;
    close(file);
  };
}

bool SendToRunningInstance(const std::string& instanceName, const std::string& command) {
  sockaddr_un address;
  if (!FillAddress(InstanceFile(instanceName, ".sock"), address)) return false;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  bool delivered = false;
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && PeerIsSameUser(socket) &&
      send(socket, command.data(), command.size(), MSG_NOSIGNAL) == ssize_t(command.size()) &&
      shutdown(socket, SHUT_WR) == 0 && WaitFor(socket, POLLIN)) {
    char answer = 0;
    delivered = recv(socket, &answer, 1, 0) == 1 && answer == kAcknowledge;
  }
  close(socket);
  return delivered;
}

std::function<void()> StartCommandListener(const std::string& instanceName,
                                           std::function<void(std::string)> onCommand,
                                           std::function<void(NetErrorCode)> onError) {
  auto state = std::make_shared<ListenerState>();
  state->onCommand = std::move(onCommand);
  state->onError = std::move(onError);
  state->path = InstanceFile(instanceName, ".sock");
  sockaddr_un address;
  int error = 0;
  if (!FillAddress(state->path, address)) {
    error = ENAMETOOLONG;
  } else {
    state->listenSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The lock is held: a socket file left there is a former run's.
    unlink(state->path.c_str());
    if (state->listenSocket < 0 ||
        bind(state->listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(state->listenSocket, 8) != 0) {
      error = errno;
    }
  }
  if (error == 0) state->wake = eventfd(0, EFD_CLOEXEC);
  if (error == 0 && state->wake < 0) error = errno;
  if (error != 0) {
    if (state->listenSocket >= 0) close(state->listenSocket);
    const NetErrorCode code = NetErrorFromErrno(error);
    PostToMain(state->live, [state, code] { state->onError(code); });
    return [state] { *state->live = false; };
  }
  state->thread = std::thread(ListenLoop, state.get());
  return [state] {
    if (!*state->live) return;
    *state->live = false;
    const uint64_t one = 1;
    if (write(state->wake, &one, sizeof(one)) < 0) {}
    if (state->thread.joinable()) state->thread.join();
    close(state->listenSocket);
    close(state->wake);
    unlink(state->path.c_str());
  };
}

}  // namespace bh
