// A site served the whole road, for load tests from outside
// (bench/http_vs_nginx.sh): an HTTP server on a loopback port whose
// requests go to a running site front, its session store, a visitor's
// session and the router, which answers "/file" (1 KiB) and "/big" (1 MiB)
// from built-in static files with their entity tags. Runs until SIGINT or
// SIGTERM.
//
//   bench_SiteStaticBench --port 8080
//
// It prints "cookie: sid=..." for a session it made, which a load
// generator sends so that every request finds that session rather than
// starting a new one. The connection and rate limits are lifted.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include "files/resources/EmbeddedResources.h"
#include "base/text/BaseEncoding.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "files/path/ComponentPath.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "web/front/FrontKeys.h"
#include "web/front/SiteChildren.h"
#include "web/front/SiteFront.h"

namespace bh {
namespace {

void LiftSiteBenchLimits() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  HttpServerSettings& s = CurrentHttpServerSettings();
  s.maxConnections = s.maxConnectionsWide = s.maxConnectionsNarrow = s.maxConnectionsSameIp = 1000000;
  // A rate rule's count of 0 turns it off; a huge count would make the
  // counter keep the time of every request of the run.
  s.maxRequestRate = s.maxRequestRateWide = s.maxRequestRateNarrow = s.maxRequestRateSameIp = 0;
  s.maxRequestRateB = s.maxRequestRateBWide = s.maxRequestRateBNarrow = s.maxRequestRateBSameIp = 0;
}

HttpWrapCancel WrapSiteBench(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  InterfacePtr<IBufferedSocket> buffered(socket);
  if (!buffered) {
    PostTask(GetNetworkTaskQueue(), [completion] { completion(neterr::kNotSocket, nullptr); });
    return [] {};
  }
  completion(0, WrapObject(ReadGateSocket::Create(buffered)));
  return [] {};
}

int Run(uint16_t port) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Application& app = GetApplication();
  ScopedNetworkApplication network{app};
  // The start-up hooks load the server settings; the limits are lifted
  // after them, or the settings would put them back.
  app.RunStartupHooks();
  LiftSiteBenchLimits();

  // The configuration folder: one site that serves plain HTTP.
  char pattern[] = "/tmp/bh-site-bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path root = pattern;
  const std::string host = "bench.test";
  std::filesystem::create_directories(root / "0_settings");
  std::filesystem::create_directories(root / host / "0_site" / "settings");
  std::FILE* server = std::fopen((root / host / "0_site" / "settings" / "server.txt").c_str(), "w");
  if (!server) return 1;
  std::fputs("https_redir: 0\n", server);
  std::fclose(server);

  std::string body;
  while (body.size() < 1024) body += "0123456789abcdef";
  std::string big;
  while (big.size() < (1u << 20)) big += body;
  ExtraEmbeddedFiles files;
  files.Add("templates/static/file", body);
  files.Add("templates/static/big", big);

  IFactory* factory = ServiceRegistry::GetFactory(service::kSites);
  InterfacePtr<IObj> service = ContainerObject::Create(PropertyMap(), ConstructionStack());
  InterfacePtr<IObj> site =
      CreateObject(*factory,
                   MakePropertyMap(Value(front::kType), Value(front::kTypeSite), Value(HashName("name")), Value(host),
                                   Value(front::kPath), Value(StringList(SplitPath((root / host).string())))),
                   ConstructionStack{service});
  auto* front = static_cast<SiteFront*>(CastTo<IHTTPServerSocketUser>(site.Get()));
  CastTo<IProp>(site.Get())->Set(Value(front::kRunning), Value::Bool(true));

  // One session that the load generator names in its cookie.
  const std::string sessionId(16, '\x5a');
  IObj* sessions = FindChildByValue(CastTo<IChildList>(site.Get()), Value(front::kTypeSessions), Value(HashName("name")));
  InterfacePtr<IObj> session =
      CreateObject(*factory, MakePropertyMap(Value(front::kType), Value(kTypeSession), Value(front::kName),
                                             Value(sessionId)),
                   ConstructionStack{InterfacePtr<IObj>(sessions)});

  ListenResult listen = TcpListen(ParseAddress("127.0.0.1", port));
  if (!listen.listener) {
    std::fprintf(stderr, "cannot listen on port %u: error %u\n", port, listen.code);
    return 1;
  }
  InterfacePtr<IHTTPServerSocket> http = CreateHttpServer(listen.listener, WrapSiteBench);
  http->SetUser(CastTo<IHTTPServerSocketUser>(site.Get()));
  std::printf("listening on %s\ncookie: sid=%s\n", FormatEndpoint(listen.listener->GetLocalAddress()).c_str(),
              Base32Encode(sessionId).c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    PostTask(app.GetNormalQueue(), [&app] { app.Quit(0); });
  });
  (void)front;
  // The network settings are applied again from the loop now and then:
  // the limits are lifted after each time, every quarter second.
  std::function<void()> relift;
  relift = [&app, &relift] {
    LiftSiteBenchLimits();
    app.AddTimedTask(MonotonicNanoseconds() + 250'000'000, relift);
  };
  PostTask(app.GetIdleQueue(), relift);
  app.RunMainLoop();
  http->Stop();
  DestroyObject(site.Get());
  DestroyObject(service.Get());
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  SocketEventThread::StopSocketEventThreads();
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace bh

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = uint16_t(std::atoi(argv[i + 1]));
  }
  return bh::Run(port);
}
