#pragma once
// A running HTTP server on loopback for the connection and server tests:
// the real listen socket, the server and a receiver whose handler each test
// chooses. Clients (raw sockets, curl) run on a thread of their own while
// the main loop serves them.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http/HttpRequestHead.h"
#include "net/http/HttpServer.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/net/NetTestSupport.h"

extern char** environ;

namespace bh::test {

// One request as the handler sees it: it collects the body and runs the
// test's answer when the body has ended.
struct Exchange final : IHTTPRequestSocketUser {
  HttpRequestHead head;
  InterfacePtr<IHTTPRequestSocket> connection;
  std::string body;
  bool ended = false;
  bool closed = false;
  NetErrorCode closeCode = 0;
  std::function<void(Exchange&)> onEnd;

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId ||
                   id == IHTTPRequestSocketUser::kId
               ? static_cast<IHTTPRequestSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override {
    closed = true;
    closeCode = code;
    connection = nullptr;
  }
  void OnReceived(std::string&& bytes) override { body += bytes; }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }
  void OnEnd(HttpTrailers&&) override {
    ended = true;
    if (onEnd) onEnd(*this);
  }

  // A whole reply of known length, then the end of the exchange.
  void Reply(uint32_t status, const std::string& text,
             std::map<std::string, std::string> headers = {{"Content-Type", "text/plain"}}) {
    if (!connection) return;
    InterfacePtr<IHTTPRequestSocket> c = connection;
    HttpReplyHead reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.contentLength = int64_t(text.size());
    c->SetUser(nullptr);
    connection = nullptr;
    c->SendReply(std::move(reply), text);
    c->FinishReply();
  }
};

// Echoes the method, the target and the body.
inline void EchoRequest(Exchange& e) { e.Reply(200, e.head.method + " " + e.head.path + " " + e.body); }

class HttpServerTest : public NetLoopTest, public IHTTPServerSocketUser {
 protected:
  using Handler = std::function<void(Exchange&)>;

  HttpServerTest() : savedSettings_(CurrentHttpServerSettings()) {
    ListenResult listening = TcpListen(Loopback4());
    EXPECT_EQ(listening.code, 0u);
    listener = listening.listener;
    address = listener->GetLocalAddress();
    server = CreateHttpServer(listener, [this](InterfacePtr<ISocket> socket, HttpWrapCompletion done) {
      ++accepted;
      done(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
      return HttpWrapCancel();
    });
    server->SetUser(static_cast<IHTTPServerSocketUser*>(this));
  }
  ~HttpServerTest() override {
    if (server) server->Stop();
    server = nullptr;
    exchanges.clear();
    CurrentHttpServerSettings() = savedSettings_;
  }

  // IHTTPServerSocketUser
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IHTTPServerSocketUser::kId
               ? static_cast<IHTTPServerSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { serverClosed.push_back(code); }
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    exchanges.push_back(std::make_unique<Exchange>());
    Exchange& e = *exchanges.back();
    e.head = std::move(head);
    e.connection = connection;
    e.onEnd = handler;
    connection->SetUser(static_cast<IHTTPRequestSocketUser*>(&e));
    if (onHead) onHead(e);
  }

  HttpServer& Server() { return *static_cast<HttpServer*>(static_cast<IHTTPServerSocket*>(server.Get())); }

  // Runs `client` on a thread of its own while the loop serves it; the
  // loop ends when the client returns.
  void RunClient(const std::function<void()>& client) {
    std::thread thread([this, &client] {
      client();
      PostTask(app.GetNormalQueue(), [this] { Quit(); });
    });
    RunLoop();
    thread.join();
  }

  // Runs `action` on the loop once `ready` holds, checking again on each
  // turn of the loop (a bounded number of times).
  void When(std::function<bool()> ready, std::function<void()> action, int turns = 200000) {
    Soon([this, ready = std::move(ready), action = std::move(action), turns]() mutable {
      if (ready() || turns <= 0) {
        EXPECT_GT(turns, 0) << "the condition never held";
        action();
      } else {
        When(std::move(ready), std::move(action), turns - 1);
      }
    });
  }

  // From the client thread: moves the clock on, then lets the loop run the
  // timed tasks that became due.
  void AdvanceOnLoop(uint64_t milliseconds) {
    OnLoop([&] { clock->AdvanceMilliseconds(milliseconds); });
    for (int turns = 0; turns < 3; ++turns) OnLoop([] {});
  }

  std::string Url(const std::string& path) const { return "http://" + FormatEndpoint(address) + path; }

  InterfacePtr<IListeningSocket> listener;
  PackedAddress address;
  InterfacePtr<IHTTPServerSocket> server;
  Handler handler = EchoRequest;
  // Runs when the head arrives, before the body; by default the handler
  // asks for the body, as the server's handlers do.
  Handler onHead = [](Exchange& e) {
    if (e.connection) e.connection->Send100Continue();
  };
  std::list<std::unique_ptr<Exchange>> exchanges;
  std::vector<NetErrorCode> serverClosed;
  std::atomic<int> accepted{0};

 private:
  HttpServerSettings savedSettings_;
};

// Reads from a blocking socket until the peer closes or `stop` says the
// bytes so far are enough; a receive time-out guards the read.
inline std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& stop = {}) {
  timeval limit{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string bytes;
  char buffer[65536];
  for (int reads = 0; reads < 100000; ++reads) {
    if (stop && stop(bytes)) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  return bytes;
}

// Whether the peer has closed: a read that ends without bytes.
inline bool PeerClosed(int fd) {
  const std::string rest = ReadUntil(fd);
  return rest.empty();
}

// Counts complete replies of known length in `bytes`.
inline size_t CountReplies(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("HTTP/1."); at != std::string::npos; at = bytes.find("HTTP/1.", at + 1)) ++count;
  return count;
}

struct ProgramRun {
  std::string out;
  std::string err;
  int exitCode = -1;
};

// Runs a program with its standard output in a pipe and its standard error
// in a file, feeding `input` on standard input.
inline ProgramRun RunProgram(std::vector<std::string> arguments, const std::string& input = {}) {
  ProgramRun run;
  char errName[] = "/tmp/bh_http_stderr_XXXXXX";
  const int errFd = mkostemp(errName, O_CLOEXEC);
  if (errFd < 0) return run;
  Fd errFile(errFd);
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return run;
  Fd outRead(out[0]), outWrite(out[1]), inRead(in[0]), inWrite(in[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errFile.Get(), 2);
  posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  outWrite.Reset();
  inRead.Reset();
  std::thread feeder([&inWrite, &input] {
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(inWrite.Get(), input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    inWrite.Reset();
  });
  run.out = ReadCount(outRead.Get(), size_t(1) << 26);
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lseek(errFile.Get(), 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(errFile.Get(), buffer, sizeof buffer)) > 0;) run.err.append(buffer, size_t(n));
  unlink(errName);
  return run;
}

inline bool HaveCurl() { return access("/usr/bin/curl", X_OK) == 0; }

inline std::vector<std::string> Curl(std::vector<std::string> more) {
  std::vector<std::string> all = {"/usr/bin/curl", "-s", "-S", "--noproxy", "*", "-m", "20"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace bh::test
