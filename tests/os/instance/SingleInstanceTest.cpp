#include "os/instance/SingleInstance.h"

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "tests/files/system/AppLoop.h"

namespace bh {
namespace {

using test::AppLoop;

TEST(SingleInstance, OneHolderAtATimeAndTheLockIsFreeAfterRelease) {
  std::function<void()> first = SingleInstanceLock("lock-test");
  ASSERT_TRUE(first);
  EXPECT_FALSE(SingleInstanceLock("lock-test")) << "a second holder";
  // Another process is refused as well (flock is per open file).
  const pid_t child = fork();
  if (child == 0) _exit(SingleInstanceLock("lock-test") ? 1 : 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first();
  std::function<void()> again = SingleInstanceLock("lock-test");
  EXPECT_TRUE(again) << "the lock is free at once after release";
  again();
  struct stat folder {};
  ASSERT_EQ(stat(InstanceFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(SingleInstance, CommandsReachTheListenerOnTheMainThread) {
  std::vector<std::string> received;
  std::function<void()> stop = StartCommandListener(
      "cmd-test",
      [&](std::string text) {
        EXPECT_TRUE(GetApplication().IsMainThread());
        received.push_back(text);
        if (received.size() == 2) AppLoop::Stop();
      },
      [](NetErrorCode code) { ADD_FAILURE() << "listen error " << code; });
  // The sender blocks until the listener's thread took the command, so it
  // runs on a thread of its own while the loop delivers.
  bool sent[2] = {false, false};
  std::thread sender([&] {
    sent[0] = SendToRunningInstance("cmd-test", "-raise");
    sent[1] = SendToRunningInstance("cmd-test", "  -closenow\r\n");
  });
  AppLoop().Run();
  sender.join();
  stop();
  EXPECT_TRUE(sent[0]);
  EXPECT_TRUE(sent[1]);
  EXPECT_EQ(received, (std::vector<std::string>{"-raise", "  -closenow\r\n"}));
  // Nobody listens any more: the send fails.
  EXPECT_FALSE(SendToRunningInstance("cmd-test", "-raise"));
}

// What another user's process gets from the socket when it reaches it: the
// acknowledgement byte, or nothing.
bool RawSend(const std::string& path, const std::string& command) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  bool acknowledged = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char answer = 0;
    acknowledged = recv(fd, &answer, 1, 0) == 1;
  }
  close(fd);
  return acknowledged;
}

TEST(SingleInstance, ACommandFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  std::vector<std::string> received;
  std::function<void()> stop = StartCommandListener(
      "user-test", [&](std::string text) { received.push_back(text); }, [](NetErrorCode) {});
  const std::string folder = InstanceFolder();
  const std::string path = folder + "/instanceuser-test.sock";
  // Let the other user reach the socket, as a careless folder mode would.
  chmod(folder.c_str(), 0755);
  chmod(path.c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(RawSend(path, "-closenow") ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(folder.c_str(), 0700);
  // Then a command of our own, to see that the listener went on serving.
  bool own = false;
  std::thread sender([&] {
    own = SendToRunningInstance("user-test", "-raise");
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  });
  AppLoop().Run();
  sender.join();
  stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's command was acknowledged";
  EXPECT_TRUE(own);
  EXPECT_EQ(received, std::vector<std::string>{"-raise"});
}

}  // namespace
}  // namespace bh
