#include "net/socket/TcpListener.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/MainLoopQueue.h"
#include "core/app/PostTask.h"
#include "net/socket/TcpSocket.h"
#include "tests/net/NetTestSupport.h"

extern char** environ;

namespace bh {
namespace {

using test::Fd;
using test::LoggingBufferedUser;

// A listener user that keeps what it is handed and logs its calls.
class ListenerUser final : public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId
               ? static_cast<IListeningSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override {
    log.push_back("closed:" + std::to_string(code));
    if (onClosed) onClosed(code);
  }
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    log.push_back("accepted:" + std::to_string(PackedPort(connection->GetRemoteAddress())));
    accepted.push_back(connection);
    if (onAccepted) onAccepted(connection);
  }

  std::vector<std::string> log;
  std::vector<InterfacePtr<ISocket>> accepted;
  std::function<void(InterfacePtr<ISocket>&)> onAccepted;
  std::function<void(NetErrorCode)> onClosed;
};

uint16_t LocalPort(int fd) {
  SocketAddressBuffer buffer;
  socklen_t length = sizeof buffer;
  getsockname(fd, reinterpret_cast<sockaddr*>(&buffer), &length);
  return PackedPort(FromSockaddr(reinterpret_cast<sockaddr*>(&buffer), length));
}

class TcpListenerTest : public test::NetLoopTest {
 protected:
  InterfacePtr<IListeningSocket> Listen(const PackedAddress& local = test::Loopback4()) {
    ListenResult result = TcpListen(local);
    EXPECT_EQ(result.code, 0u);
    return result.listener;
  }
};

TEST_F(TcpListenerTest, ACurlConnectionHearsWritableFirstThenItsRequestThenTheClose) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  const PackedAddress address = listener->GetLocalAddress();
  ASSERT_NE(PackedPort(address), 0);
  EXPECT_EQ(listener->GetRemoteAddress(), "");

  ListenerUser listenerUser;
  listener->SetUser(&listenerUser);
  InterfacePtr<IBufferedSocket> connection;
  LoggingBufferedUser user;
  std::string request;
  listenerUser.onAccepted = [&](InterfacePtr<ISocket>& accepted) {
    connection = InterfacePtr<IBufferedSocket>(accepted);
    connection->SetUser(&user);
  };
  user.hook = [&](const std::string& event) {
    if (event == "readable") {
      for (std::string bytes; !(bytes = connection->Receive(65536)).empty();) request += bytes;
      if (request.find("\r\n\r\n") != std::string::npos && request.find("answered") == std::string::npos) {
        request += "answered";
        EXPECT_EQ(connection->Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 1000), "");
      }
    } else if (event.rfind("closed", 0) == 0) {
      Quit();
    }
  };

  // curl writes the body to a pipe we read after it ends.
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  Fd readEnd(out[0]);
  Fd writeEnd(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
  const std::string url = "http://" + FormatEndpoint(address) + "/probe";
  const char* argv[] = {"curl", "-s", "--noproxy", "*", "-m", "15", url.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/usr/bin/curl", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Reset();

  RunLoop();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::ReadCount(readEnd.Get(), 100), "hello");
  EXPECT_EQ(request.rfind("GET /probe HTTP/1.1\r\n", 0), 0u) << request;

  // Writable first (the announcement; the system's first write event may
  // add another later), the request as readable, the close once at the end.
  ASSERT_GE(user.events.size(), 3u) << user.Joined();
  EXPECT_EQ(user.events.front(), "writable");
  EXPECT_NE(std::find(user.events.begin(), user.events.end(), "readable"), user.events.end());
  EXPECT_EQ(user.events.back(), "closed:0");
  EXPECT_EQ(std::count(user.events.begin(), user.events.end(), "closed:0"), 1) << user.Joined();
  EXPECT_EQ(listenerUser.log.size(), 1u);
  listener->Close();
}

TEST_F(TcpListenerTest, TwoPendingConnectionsAreAcceptedInOrderInOneRun) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  ListenerUser user;
  listener->SetUser(&user);
  // Both are queued before the loop runs.
  Fd first = test::ConnectBlocking(listener->GetLocalAddress());
  Fd second = test::ConnectBlocking(listener->GetLocalAddress());
  ASSERT_TRUE(first && second);
  std::vector<std::string> order;
  LoggingBufferedUser connectionUsers[2];
  auto quitWhenDone = [&] {
    if (order.size() == 3 && !connectionUsers[0].events.empty() && !connectionUsers[1].events.empty()) Quit();
  };
  for (LoggingBufferedUser& u : connectionUsers) u.hook = [&](const std::string&) { quitWhenDone(); };
  user.onAccepted = [&](InterfacePtr<ISocket>& connection) {
    order.push_back("accepted");
    InterfacePtr<IBufferedSocket>(connection)->SetUser(&connectionUsers[order.size() - 1]);
    if (order.size() == 1) {
      // Queued behind the listener's run: it comes after both accepts only
      // if they happen in the same run.
      PostTask(GetNetworkQueue(), [&] {
        order.push_back("next task");
        quitWhenDone();
      });
    }
  };
  RunLoop();
  EXPECT_EQ(order, (std::vector<std::string>{"accepted", "accepted", "next task"}));
  EXPECT_EQ(user.log, (std::vector<std::string>{"accepted:" + std::to_string(LocalPort(first.Get())),
                                                 "accepted:" + std::to_string(LocalPort(second.Get()))}));
  // Each new connection starts with the announcement.
  EXPECT_EQ(connectionUsers[0].events.front(), "writable");
  EXPECT_EQ(connectionUsers[1].events.front(), "writable");
  for (auto& c : user.accepted) c->Close();
  listener->Close();
}

TEST_F(TcpListenerTest, ARejectedConnectionIsClosedAndTheNextIsAcceptedLater) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  ListenerUser user;
  listener->SetUser(&user);
  Fd rejected = test::ConnectBlocking(listener->GetLocalAddress());
  Fd kept = test::ConnectBlocking(listener->GetLocalAddress());
  ASSERT_TRUE(rejected && kept);
  const uint16_t rejectedPort = LocalPort(rejected.Get());
  std::vector<uint16_t> filtered;
  listener->SetAcceptFilter([&](const PackedAddress& remote) {
    filtered.push_back(PackedPort(remote));
    EXPECT_TRUE(IsLoopbackAddress(remote));
    return PackedPort(remote) != rejectedPort;
  });
  user.onAccepted = [&](InterfacePtr<ISocket>&) { Quit(); };
  RunLoop();
  EXPECT_EQ(filtered, (std::vector<uint16_t>{rejectedPort, LocalPort(kept.Get())}));
  EXPECT_EQ(user.log, (std::vector<std::string>{"accepted:" + std::to_string(LocalPort(kept.Get()))}));
  // The rejected client sees its connection end.
  char byte;
  EXPECT_LE(recv(rejected.Get(), &byte, 1, 0), 0);
  for (auto& c : user.accepted) c->Close();
  listener->Close();
}

// A connection is registered with its event thread only after its user had
// it: a receive in OnAccepted, which finds nothing yet, must not leave it
// deaf to the data that comes afterwards.
TEST_F(TcpListenerTest, AConnectionReadInOnAcceptedHearsTheDataThatComesLater) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  ListenerUser user;
  listener->SetUser(&user);
  Fd client = test::ConnectBlocking(listener->GetLocalAddress());
  ASSERT_TRUE(client);
  LoggingBufferedUser reader;
  InterfacePtr<IBufferedSocket> connection;
  std::string early = "unset";
  std::string later;
  user.onAccepted = [&](InterfacePtr<ISocket>& socket) {
    connection = InterfacePtr<IBufferedSocket>(socket);
    ASSERT_TRUE(connection);
    connection->SetUser(&reader);
    early = connection->Receive(100);
    Soon([&] { ASSERT_EQ(send(client.Get(), "ping", 4, MSG_NOSIGNAL), 4); });
  };
  reader.hook = [&](const std::string& event) {
    if (event != "readable") return;
    later += connection->Receive(100);
    if (later.size() >= 4) Quit();
  };
  RunLoop();
  EXPECT_EQ(early, "");
  EXPECT_EQ(later, "ping");
  if (connection) connection->Close();
  listener->Close();
}

TEST_F(TcpListenerTest, AUserThatClosesTheListenerInOnAcceptedHearsNoMore) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  ListenerUser user;
  listener->SetUser(&user);
  Fd first = test::ConnectBlocking(listener->GetLocalAddress());
  Fd second = test::ConnectBlocking(listener->GetLocalAddress());
  user.onAccepted = [&](InterfacePtr<ISocket>&) {
    listener->Close();
    // The listener's reference to it is gone after the call; ours stays.
    Soon([&] { Soon([&] { Quit(); }); });
  };
  RunLoop();
  EXPECT_EQ(user.log.size(), 1u);
  EXPECT_EQ(listener->GetLocalAddress(), "");
  EXPECT_EQ(listener->GetUser(), nullptr);
  for (auto& c : user.accepted) c->Close();
}

TEST_F(TcpListenerTest, CreationFailuresAnswerTheCode) {
  test::PlainListener taken;
  ListenResult result = TcpListen(taken.address);
  EXPECT_FALSE(result.listener);
  EXPECT_EQ(result.code, neterr::kAddressInUse);
  result = TcpListen("");
  EXPECT_FALSE(result.listener);
  EXPECT_NE(result.code, 0u);
  // 192.0.2.1 (documentation range) is not an address of this machine.
  result = TcpListen(ParseAddress("192.0.2.1", 0));
  EXPECT_EQ(result.code, neterr::kAddressNotAvailable);
}

TEST_F(TcpListenerTest, AnIpv6ListenerTakesIpv6ClientsOnly) {
  ListenResult result = TcpListen(test::Loopback6());
  if (!result.listener) GTEST_SKIP() << "no IPv6 loopback here: " << NetErrorText(result.code);
  const uint16_t port = PackedPort(result.listener->GetLocalAddress());
  ListenerUser user;
  result.listener->SetUser(&user);
  // The same port over IPv4 is a different socket: nothing listens there.
  EXPECT_FALSE(test::ConnectBlocking(test::Loopback4(port)));
  Fd client = test::ConnectBlocking(test::Loopback6(port));
  ASSERT_TRUE(client);
  user.onAccepted = [&](InterfacePtr<ISocket>& c) {
    EXPECT_EQ(AddressToString(c->GetRemoteAddress()), "::1");
    Quit();
  };
  RunLoop();
  EXPECT_EQ(user.log.size(), 1u);
  for (auto& c : user.accepted) c->Close();
  result.listener->Close();
}

TEST_F(TcpListenerTest, TagFilterAndDataProperty) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  listener->SetListenerTag(77);
  EXPECT_EQ(static_cast<TcpListener*>(listener.Get())->GetListenerTag(), 77u);
  IProp* props = CastTo<IProp>(listener.Get());
  ASSERT_NE(props, nullptr);
  EXPECT_TRUE(props->Set(Value(TcpListener::kDataKey), Value("site")).IsEmpty());
  EXPECT_EQ(props->Get(Value(TcpListener::kDataKey)), Value("site"));
  EXPECT_TRUE(props->Get(Value(TcpSocket::kRecvBufSizeKey)).IsEmpty());
  EXPECT_NE(CastTo<ISocket>(listener.Get()), nullptr);
  EXPECT_EQ(listener->Cast(IBufferedSocket::kId), nullptr);
  ListenerUser user;
  listener->SetUser(&user);
  EXPECT_EQ(listener->GetUser(), static_cast<ISocketUser*>(&user));
  listener->SetUser(nullptr);
  EXPECT_EQ(listener->GetUser(), nullptr);
  listener->Close();
  listener->Close();
  EXPECT_EQ(props->Get(Value(TcpListener::kDataKey)), Value("site"));
}

// A burst of clients, far more than the listen queue holds, while the main
// loop is busy: the listener must take them all without the loop, and each
// client then gets its answer. Every wait is bounded; a listener that
// accepted only from the main loop never sees the burst taken.
TEST_F(TcpListenerTest, ABurstBeyondTheBacklogIsTakenWhileTheLoopIsBusyAndEveryClientIsAnswered) {
  // The clients whose handshakes the full queue dropped retry together
  // (after 1, 3, 7 and 15 s), and each such wave gets in only as far as the
  // queue holds, however fast the listener takes them: a queue of 64 lets
  // every client in by the third retry even on a machine too busy for the
  // listener to keep up with the first burst.
  constexpr size_t kClients = 256;
  constexpr int kSmallBacklog = 64;
  static_assert(kClients >= 4 * kSmallBacklog);
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  auto* tcp = static_cast<TcpListener*>(listener.Get());
  // Listening again changes the queue's length.
  ASSERT_EQ(listen(tcp->Handle(), kSmallBacklog), 0);
  const PackedAddress address = listener->GetLocalAddress();
  ListenerUser listenerUser;
  listener->SetUser(&listenerUser);
  std::deque<LoggingBufferedUser> users;
  listenerUser.onAccepted = [&](InterfacePtr<ISocket>& accepted) {
    InterfacePtr<IBufferedSocket> connection(accepted);
    LoggingBufferedUser& user = users.emplace_back();
    IBufferedSocket* raw = connection.Get();
    user.hook = [raw, asked = std::string()](const std::string& event) mutable {
      if (event != "readable") return;
      for (std::string bytes; !(bytes = raw->Receive(4096)).empty();) asked += bytes;
      if (asked == "ping") {
        asked += "!";
        raw->Send("pong", 1000);
      }
    };
    connection->SetUser(&user);
  };

  using Clock = std::chrono::steady_clock;
  // Both bounds end before the fixture's watchdog (20 s) would stop the
  // loop; a client whose handshake the full queue dropped retries after
  // 1, 3, 7 and 15 s.
  constexpr auto kClientBound = std::chrono::seconds(18);
  constexpr auto kBusyBound = std::chrono::seconds(12);
  std::atomic<bool> clientsConnecting{false};
  std::atomic<size_t> unanswered{kClients};
  std::thread clients([&] {
    std::vector<Fd> fds;
    std::vector<pollfd> polls;
    SocketAddressBuffer buffer;
    socklen_t length = 0;
    sockaddr* target = ToSockaddr(address, buffer, &length);
    for (size_t i = 0; i < kClients; ++i) {
      Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      connect(fd.Get(), target, length);
      polls.push_back(pollfd{fd.Get(), POLLOUT, 0});
      fds.push_back(std::move(fd));
    }
    clientsConnecting = true;
    // Each client sends its request once connected and waits for the
    // answer; a client counts as answered only with the whole answer.
    std::vector<std::string> got(kClients);
    std::vector<bool> sent(kClients, false);
    size_t done = 0;
    const Clock::time_point giveUp = Clock::now() + kClientBound;
    while (done < kClients && Clock::now() < giveUp) {
      if (poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t i = 0; i < kClients; ++i) {
        pollfd& p = polls[i];
        if (p.fd < 0 || p.revents == 0) continue;
        if (!sent[i] && (p.revents & POLLOUT)) {
          sent[i] = test::WriteAll(p.fd, "ping");
          p.events = POLLIN;
        } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
          char bytes[16];
          const ssize_t n = recv(p.fd, bytes, sizeof bytes, 0);
          if (n > 0) got[i].append(bytes, size_t(n));
          if (n <= 0 || got[i] == "pong") {
            done += got[i] == "pong" ? 1 : 0;
            p.fd = -1;
          }
        }
      }
    }
    // Not waited for: the loop may have ended already.
    unanswered = kClients - done;
    Soon([&] { Quit(); });
  });

  // Keeps the main loop busy until the listener has taken every client
  // (or the bound runs out).
  size_t takenWhileBusy = 0;
  Soon([&] {
    while (!clientsConnecting) std::this_thread::yield();
    const Clock::time_point giveUp = Clock::now() + kBusyBound;
    while ((takenWhileBusy = tcp->AcceptedWaitingCount()) < kClients && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  RunLoop();
  clients.join();
  // More than the queue holds twice over was taken with the loop busy: the
  // listener drains its queue by itself. (How many got in while it was busy
  // depends on when the dropped clients retried.)
  EXPECT_GT(takenWhileBusy, 2 * size_t(kSmallBacklog));
  EXPECT_EQ(unanswered.load(), 0u) << unanswered.load() << " of " << kClients << " clients got no answer";
  EXPECT_EQ(listenerUser.accepted.size(), kClients);
  for (auto& c : listenerUser.accepted) c->Close();
  listener->Close();
}

// Makes accept fail as the system does when the process has no descriptor
// left, while `gShortage` is set.
std::atomic<bool> gShortage{false};
std::atomic<int> gShortAccepts{0};

int ShortAccept(int listening, sockaddr* address, socklen_t* length, int flags) {
  if (gShortage) {
    ++gShortAccepts;
    errno = EMFILE;
    return -1;
  }
  return accept4(listening, address, length, flags);
}

// How long a test watches the loop for what it waits for before it fails.
constexpr std::chrono::seconds kWatchBound{30};

class DescriptorShortage {
 public:
  DescriptorShortage() {
    gShortAccepts = 0;
    gShortage = true;
    TcpListener::SetAcceptCall(&ShortAccept);
  }
  ~DescriptorShortage() { TcpListener::SetAcceptCall(nullptr); }
  void End() { gShortage = false; }
};

TEST_F(TcpListenerTest, RunningOutOfDescriptorsRestsInsteadOfSpinning) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  auto* tcp = static_cast<TcpListener*>(listener.Get());
  ListenerUser user;
  listener->SetUser(&user);
  // The shortage is in place before the client comes: the event thread
  // takes a connection as soon as it is queued.
  DescriptorShortage shortage;
  Fd client = test::ConnectBlocking(listener->GetLocalAddress());
  ASSERT_TRUE(client);

  int turnsWhileResting = 0;
  int attemptsWhileResting = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kWatchBound;
  // Watches from the normal queue: once the listener rests, the loop turns
  // a few hundred times; a listener that kept trying would fail again and
  // again meanwhile. Then the shortage ends and time moves past the rest.
  std::function<void()> watch = [&] {
    if (tcp->IsAcceptResting() && ++turnsWhileResting == 300) {
      attemptsWhileResting = gShortAccepts;
      shortage.End();
      (*clock).AdvanceMilliseconds(TcpListener::kShortageBackoffMilliseconds);
    }
    if (!user.accepted.empty()) return;
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "no connection accepted; resting " << tcp->IsAcceptResting() << ", "
                    << tcp->ShortageCount() << " shortages";
      Quit();
      return;
    }
    Soon(watch);
  };
  user.onAccepted = [&](InterfacePtr<ISocket>&) { Soon([&] { Quit(); }); };
  Soon(watch);
  RunLoop();
  EXPECT_EQ(attemptsWhileResting, 1);
  EXPECT_EQ(tcp->ShortageCount(), 1u);
  EXPECT_FALSE(tcp->IsAcceptResting());
  EXPECT_EQ(user.log.size(), 1u);
  for (auto& c : user.accepted) c->Close();
  listener->Close();
}

TEST_F(TcpListenerTest, ClosingWhileRestingWithdrawsTheRestAndReleasesTheListener) {
  InterfacePtr<IListeningSocket> listener = Listen();
  ASSERT_TRUE(listener);
  auto* tcp = static_cast<TcpListener*>(listener.Get());
  ListenerUser user;
  listener->SetUser(&user);
  DescriptorShortage shortage;
  Fd client = test::ConnectBlocking(listener->GetLocalAddress());
  const auto giveUp = std::chrono::steady_clock::now() + kWatchBound;
  std::function<void()> watch = [&] {
    if (tcp->IsAcceptResting()) {
      EXPECT_EQ(app.TimedTaskCount(), 1u);
      listener->Close();
      Quit();
      return;
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the listener never rested";
      listener->Close();
      Quit();
      return;
    }
    Soon(watch);
  };
  Soon(watch);
  RunLoop();
  EXPECT_FALSE(tcp->IsAcceptResting());
  EXPECT_EQ(app.TimedTaskCount(), 0u);
  EXPECT_TRUE(user.log.empty());
}

}  // namespace
}  // namespace bh
