// A site served through the whole road of a page view, for load tests from
// outside (bench/pageview_vs_nginx.sh): the HTTP server on a loopback port,
// the site front over a site folder, its session store, a stand-in router
// that sends every request to the page view, and the site template
// "view.html" around the page, until SIGINT or SIGTERM.
//
//   bench_PageViewBench --port 8080 --site /path/to/site [--cache 0|1]
//
// The site folder holds the pages (".../<page>/0_page/...") and
// "0_site/settings/protection.txt". --cache turns the file-read cache on
// (as a running program has it) or off. The connection and rate limits are
// lifted, as a load generator opens many connections from one address.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "files/path/ComponentPath.h"
#include "files/whole/FileReadCache.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpServer.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/IHttpResponse.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "web/front/FrontKeys.h"
#include "web/front/SiteChildren.h"
#include "web/front/SiteFront.h"
#include "web/pages/PageViewHandler.h"

namespace bh {
namespace {

constexpr const char* kViewTemplate =
    "<!--set window_title_output_prop=wt--><!--set_processed_start body-->"
    "<!--page_content {{this_wholepath}}--><!--set_processed_end body-->"
    "<!DOCTYPE html>\n<html><head><title>{{wt}}</title></head>\n<body>\n{{html!body}}\n</body></html>\n";

class BenchRouter : public ObjectImpl<PropertyObjectBase, IPageHandler> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override {
    InterfacePtr<IObj> session(GetOwner().Get());
    DestroyObject(Identity());
    RoutePlainPageAddress(std::move(request), session.Get(), PropertyMap());
  }
};

void LiftLimits() {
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

HttpWrapCancel WrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

int Run(uint16_t port, const std::string& siteFolder, bool cache) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The process's own application: the file layer delivers its completions
  // there.
  Application& app = GetApplication();
  ScopedNetworkApplication network{app};
  LiftLimits();
  SetFileReadCaching(cache);
  static const ClassRegistration router(service::kSites, kTypeUrlRouter, MakeObject<BenchRouter>);
  RegisterPageViewClasses();

  InterfacePtr<IObj> service = ContainerObject::Create(PropertyMap(), ConstructionStack());
  InterfacePtr<IObj> site =
      CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                   MakePropertyMap(Value(front::kType), Value(front::kTypeSite), Value(HashName("name")),
                                   Value("bench.test"), Value(front::kPath), Value(StringList(SplitPath(siteFolder)))),
                   ConstructionStack{service});
  auto* front = static_cast<SiteFront*>(CastTo<IHTTPServerSocketUser>(site.Get()));
  CastTo<IProp>(site.Get())->Set(Value(front::kRunning), Value::Bool(true));

  ListenResult listen = TcpListen(ParseAddress("127.0.0.1", port));
  if (!listen.listener) {
    std::fprintf(stderr, "cannot listen on port %u: error %u\n", port, listen.code);
    return 1;
  }
  InterfacePtr<IHTTPServerSocket> server = CreateHttpServer(listen.listener, WrapPlain);
  // Requests wait for the site's first settings load; the templates are
  // set once it has finished.
  std::function<void()> whenReady;
  whenReady = [&] {
    if (!front->IsReady()) {
      // Polled by a timer: a task that posts itself again would keep the
      // file layer's completions from ever being run.
      (void)PostAfterMilliseconds(10, whenReady);
      return;
    }
    PropertyMap templates;
    templates.SetByName("view.html", Value(kViewTemplate));
    CastTo<IProp>(site.Get())->Set(Value(front::kTemplates), Value(std::move(templates)));
    server->SetUser(static_cast<IHTTPServerSocketUser*>(front));
    std::printf("listening on %s\n", FormatEndpoint(listen.listener->GetLocalAddress()).c_str());
    std::fflush(stdout);
  };
  PostTask(app.GetNormalQueue(), whenReady);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    PostTask(app.GetNormalQueue(), [&app] { app.Quit(0); });
  });
  // No start-up hooks: they would bind the server's limits to the settings
  // store again, and a load generator is one address.
  app.RunMainLoop();
  server->Stop();
  DestroyObject(site.Get());
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  SocketEventThread::StopSocketEventThreads();
  return 0;
}

}  // namespace
}  // namespace bh

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string site;
  bool cache = true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = uint16_t(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--site") == 0) site = argv[i + 1];
    if (std::strcmp(argv[i], "--cache") == 0) cache = std::atoi(argv[i + 1]) != 0;
  }
  if (site.empty()) {
    std::fprintf(stderr, "usage: %s --port PORT --site FOLDER [--cache 0|1]\n", argv[0]);
    return 2;
  }
  return bh::Run(port, site, cache);
}
