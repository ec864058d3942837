// The whole server on loopback against real clients: curl uploads a body
// to StartHttpServer's handler and reads the reply; a Python WebSocket
// client is upgraded through the response object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "net/http/HttpReplyHead.h"
#include "net/http/HttpServerHandle.h"
#include "net/http/IHttpResponse.h"
#include "net/http/WebSocketReply.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/net/NetTestSupport.h"

extern char** environ;

namespace bh {
namespace {

// Accepted sockets become streams at once, behind the gate that lets the
// server pause reading.
HttpWrapCancel WrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

// A client program run on a thread of its own while the loop turns; the
// loop is asked to end when the program has ended.
class Peer {
 public:
  Peer(std::vector<std::string> argv, std::string input, std::function<void()> onExit)
      : thread_([this, argv = std::move(argv), input = std::move(input), onExit = std::move(onExit)]() mutable {
          Run(std::move(argv), input);
          onExit();
        }) {}
  ~Peer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string output;
  int exitCode = -1;

 private:
  void Run(std::vector<std::string> argv, const std::string& input) {
    // A program that stops reading early makes writes fail, not kill us.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) return;
    test::Fd outRead(out[0]), outWrite(out[1]), inRead(in[0]), inWrite(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    outWrite.Reset();
    inRead.Reset();
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(inWrite.Get(), input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    inWrite.Reset();
    output = test::ReadCount(outRead.Get(), 1 << 24);
    int status = 0;
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::thread thread_;
};

class HttpServerEndToEndTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    listener = listen.listener;
    base = "http://" + FormatEndpoint(listener->GetLocalAddress());
  }
  // Runs the loop while `argv` runs.
  Peer RunWithPeer(std::vector<std::string> argv, std::string input = {}) {
    return Peer(std::move(argv), std::move(input), [this] { PostTask(app.GetNormalQueue(), [this] { Quit(); }); });
  }

  InterfacePtr<IListeningSocket> listener;
  std::string base;
};

std::string Upload() {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  return text;
}

TEST_F(HttpServerEndToEndTest, CurlUploadsABodyAndReadsTheReply) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  const std::string upload = Upload();
  std::string received;
  HttpServerStop stop = StartHttpServer(
      listener, WrapPlain,
      [&](HttpRequestHead head, HttpRespondFunction respond) {
        if (head.method != "PUT") {
          respond(405, {}, "no\n", nullptr, nullptr);
          return;
        }
        respond(0, {}, {}, nullptr, [&](std::string body, HttpTrailers, HttpReplyFunction reply) {
          received = body;
          reply(200, {{"Content-Type", "text/plain"}}, "stored " + std::to_string(body.size()) + "\n");
        });
      },
      nullptr, 1 << 20);
  for (const char* framing : {"Content-Length", "chunked"}) {
    received.clear();
    // curl sends what it reads whole with a length, and streams "-T -" in
    // chunks.
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "-m", "15", "-w", "|%{http_code}"};
    if (std::string(framing) == "Content-Length") {
      argv.insert(argv.end(), {"-X", "PUT", "--data-binary", "@-"});
    } else {
      argv.insert(argv.end(), {"-T", "-"});
    }
    argv.push_back(base + "/up");
    Peer curl = RunWithPeer(argv, upload);
    RunLoop();
    curl.Join();
    EXPECT_EQ(curl.exitCode, 0) << framing;
    EXPECT_EQ(curl.output, "stored " + std::to_string(upload.size()) + "\n|200") << framing;
    EXPECT_TRUE(received == upload) << framing << ": " << received.size() << " of " << upload.size();
  }
  stop();
}

TEST_F(HttpServerEndToEndTest, DeclaredBodyOverTheMaximumGets413WithoutSendingIt) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  int handled = 0;
  HttpServerStop stop = StartHttpServer(
      listener, WrapPlain,
      [&](HttpRequestHead, HttpRespondFunction respond) {
        ++handled;
        respond(0, {}, {}, nullptr, [](std::string, HttpTrailers, HttpReplyFunction reply) { reply(200, {}, ""); });
      },
      nullptr, 1000);
  // curl waits for "100 Continue" before the body and sees the 413 instead.
  Peer curl = RunWithPeer({"/usr/bin/curl", "-s", "--noproxy", "*", "-m", "15", "-H", "Expect: 100-continue",
                           "--data-binary", "@-", "-o", "/dev/null", "-w", "%{http_code}", base + "/up"},
                          std::string(5000, 'x'));
  RunLoop();
  curl.Join();
  EXPECT_EQ(curl.output, "413");
  EXPECT_EQ(handled, 0);
  stop();
}

// Answers every request through a response object of its own, which reads
// the body up to 1000 bytes and replies with its size.
class ResponseReceiver final : public IHTTPServerSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IHTTPServerSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
               ? static_cast<IHTTPServerSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, std::move(connection));
    responses.push_back(response);
    IHttpResponse* r = response.Get();
    r->SetErrorHandler([this](NetErrorCode code) { errors.push_back(code); });
    r->WaitForBody(1000, [r](std::string body) {
      HttpReplyHead reply;
      reply.status = 200;
      const std::string text = std::to_string(body.size()) + " bytes\n";
      reply.contentLength = int64_t(text.size());
      r->GetConnection()->SendReply(std::move(reply), text);
    });
  }

  std::vector<InterfacePtr<IHttpResponse>> responses;
  std::vector<NetErrorCode> errors;
};

TEST_F(HttpServerEndToEndTest, ResponseObjectReadsTheBodyAndRefusesAChunkedOneOverItsLimit) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  ResponseReceiver receiver;
  InterfacePtr<IHTTPServerSocket> server = CreateHttpServer(listener, WrapPlain);
  server->SetUser(static_cast<IHTTPServerSocketUser*>(&receiver));
  const struct {
    size_t size;
    const char* output;
    NetErrorCode error;
  } cases[] = {{1000, "1000 bytes\n|200", 0x100c301}, {5000, "413 request overflow\r\n|413", 0x100c312}};
  for (const auto& c : cases) {
    receiver.errors.clear();
    Peer curl = RunWithPeer({"/usr/bin/curl", "-s", "--noproxy", "*", "-m", "15", "-H", "Transfer-Encoding: chunked",
                             "--data-binary", "@-", "-w", "|%{http_code}", base + "/up"},
                            std::string(c.size, 'b'));
    RunLoop();
    curl.Join();
    EXPECT_EQ(curl.output, c.output) << c.size;
    // A completed exchange ends with the connection's close notice too.
    EXPECT_EQ(receiver.errors, std::vector<NetErrorCode>{c.error}) << c.size;
  }
  server->Stop();
}

// Upgrades every request to a WebSocket through the response object: the
// connection is taken over and answered 101; the first bytes of the client
// after that end it.
class WebSocketReceiver final : public IHTTPServerSocketUser, public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IHTTPServerSocketUser::kId) return static_cast<IHTTPServerSocketUser*>(this);
    if (id == IStrmSocketUser::kId) return static_cast<IStrmSocketUser*>(this);
    if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IHTTPServerSocketUser*>(this);
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override { upgraded = nullptr; }
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, std::move(connection));
    ++requests;
    upgraded = response->Detach();
    upgraded->SendReply(MakeWebSocketReplyHead(response->GetRequest()), std::string());
    upgraded->SetUser(static_cast<IStrmSocketUser*>(this));
  }
  void OnReceived(std::string&& bytes) override {
    afterUpgrade += bytes;
    if (InterfacePtr<IHTTPRequestSocket> ending = std::move(upgraded)) ending->Close();
  }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }

  InterfacePtr<IHTTPRequestSocket> upgraded;
  std::string afterUpgrade;
  int requests = 0;
};

TEST_F(HttpServerEndToEndTest, WebSocketClientIsUpgraded) {
  const char* python = "/usr/bin/python3";
  if (access(python, X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  WebSocketReceiver receiver;
  InterfacePtr<IHTTPServerSocket> server = CreateHttpServer(listener, WrapPlain);
  server->SetUser(static_cast<IHTTPServerSocketUser*>(&receiver));
  // The client library checks the 101 and its Sec-WebSocket-Accept itself.
  const std::string script =
      "import asyncio, sys\n"
      "try:\n"
      "    import websockets\n"
      "except ImportError:\n"
      "    print('no-module'); sys.exit(0)\n"
      "async def main():\n"
      "    ws = await websockets.connect(sys.argv[1], open_timeout=10, close_timeout=1)\n"
      "    print('open', ws.response_headers['Sec-WebSocket-Accept'])\n"
      "    ws.transport.abort()\n"
      "asyncio.run(main())\n";
  const std::string url = "ws://" + FormatEndpoint(listener->GetLocalAddress()) + "/chat";
  Peer client = RunWithPeer({python, "-c", script, url});
  RunLoop();
  client.Join();
  server->Stop();
  if (client.output == "no-module\n") GTEST_SKIP() << "python3-websockets is not installed";
  EXPECT_EQ(client.exitCode, 0) << client.output;
  EXPECT_EQ(client.output.substr(0, 5), "open ") << client.output;
  EXPECT_EQ(client.output.size(), 5u + 28 + 1) << client.output;
  EXPECT_EQ(receiver.requests, 1);
}

}  // namespace
}  // namespace bh
