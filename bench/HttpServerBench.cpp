// A tiny HTTP server for load tests from outside (bench/http_vs_nginx.sh):
// StartHttpServer on a loopback port, answering "/big" with a 1 MiB body
// and every other request with the same 1 KiB body, until SIGINT or
// SIGTERM.
//
//   bench_HttpServerBench --port 8080 [--send-buffer BYTES]
//
// --send-buffer sets the send buffer of each accepted socket, as the
// throttle adapter does in the program once it has measured a connection's
// rate; without it the socket keeps the size it starts with.
//
// The connection and rate limits are lifted: a load generator opens many
// connections and sends many requests from one address, which the server's
// defaults would ban.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpServerHandle.h"
#include "net/http/HttpServerSettings.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

void LiftLimits() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  HttpServerSettings& s = CurrentHttpServerSettings();
  s.maxConnections = s.maxConnectionsWide = s.maxConnectionsNarrow = s.maxConnectionsSameIp = 1000000;
  // A rate rule's count of 0 turns it off. A huge count would not: the
  // counter keeps that many times per address, so its history would grow
  // with every request of the run.
  s.maxRequestRate = s.maxRequestRateWide = s.maxRequestRateNarrow = s.maxRequestRateSameIp = 0;
  s.maxRequestRateB = s.maxRequestRateBWide = s.maxRequestRateBNarrow = s.maxRequestRateBSameIp = 0;
}

// Accepted TCP sockets become byte streams at once, behind the gate that
// lets the server pause reading.
uint32_t g_sendBuffer = 0;

HttpWrapCancel WrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  InterfacePtr<IBufferedSocket> buffered(socket);
  if (!buffered) {
    PostTask(GetNetworkTaskQueue(), [completion] { completion(neterr::kNotSocket, nullptr); });
    return [] {};
  }
  if (g_sendBuffer != 0) buffered->SetSendBufferSize(g_sendBuffer);
  completion(0, WrapObject(ReadGateSocket::Create(buffered)));
  return [] {};
}

int Run(uint16_t port) {
  // The signals are taken by a thread of their own, which asks the loop to
  // end; every other thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  ScopedNetworkApplication network{app};
  LiftLimits();

  ListenResult listen = TcpListen(ParseAddress("127.0.0.1", port));
  if (!listen.listener) {
    std::fprintf(stderr, "cannot listen on port %u: error %u\n", port, listen.code);
    return 1;
  }
  std::printf("listening on %s\n", FormatEndpoint(listen.listener->GetLocalAddress()).c_str());
  std::fflush(stdout);

  std::string body;
  while (body.size() < 1024) body += "0123456789abcdef";
  std::string big;
  while (big.size() < (1u << 20)) big += body;
  HttpServerStop stop = StartHttpServer(
      listen.listener, WrapPlain,
      [&body, &big](HttpRequestHead head, HttpRespondFunction respond) {
        respond(200, {{"Content-Type", "text/plain"}}, head.path == "/big" ? big : body, nullptr, nullptr);
      },
      [&app](NetErrorCode code) {
        std::fprintf(stderr, "server ended: %u\n", code);
        app.Quit(1);
      },
      1 << 20);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    PostTask(app.GetNormalQueue(), [&app] { app.Quit(0); });
  });
  app.RunStartupHooks();
  app.RunMainLoop();
  stop();
  // Wake the waiter if the loop ended on its own.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  SocketEventThread::StopSocketEventThreads();
  return 0;
}

}  // namespace
}  // namespace bh

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = uint16_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--send-buffer") == 0) bh::g_sendBuffer = uint32_t(std::atol(argv[i + 1]));
  }
  return bh::Run(port);
}
