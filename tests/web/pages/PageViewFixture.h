#pragma once
// A running site behind the real HTTP server on loopback: the site front
// below a stand-in sites service, its session store, and a stand-in router
// that sends every request to the page view. Pages are folders the test
// writes; curl fetches them while the process's own loop serves.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"
#include "core/app/PostTask.h"
#include "core/meter/TrafficMeter.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpServer.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/http/IHttpResponse.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/net/NetTestSupport.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"
#include "web/front/SiteChildren.h"
#include "web/front/SiteFront.h"
#include "web/front/UrlRouter.h"
#include "web/pages/PageViewHandler.h"

namespace bh::test {

// Stands in for the router: every request is a plain page address. The
// fixture registers it for its test and puts the real router back after.
class StandInRouter : public ObjectImpl<PropertyObjectBase, IPageHandler> {
 public:
  static bool& Active() {
    static bool active = false;
    return active;
  }
  // A test's own routing (by query keyword, say); plain page addresses
  // when unset.
  using Route = std::function<void(InterfacePtr<IHttpResponse> request, IObj* session)>;
  static Route& Routing() {
    static Route route;
    return route;
  }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override {
    InterfacePtr<IObj> session(GetOwner().Get());
    DestroyObject(Identity());
    if (!Active()) {
      SendNotFoundReply(std::move(request));
      return;
    }
    if (Routing()) {
      Routing()(std::move(request), session.Get());
      return;
    }
    RoutePlainPageAddress(std::move(request), session.Get(), PropertyMap());
  }
};

struct Fetched {
  std::string body;
  uint32_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class PageViewTest : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "site.test";

  void SetUp() override {
    RegisterClass(ServiceRegistry::GetFactory(service::kSites), kTypeUrlRouter, std::nullopt,
                  MakeObject<StandInRouter>);
    RegisterPageViewClasses();
    StandInRouter::Active() = true;
    SetFileReadCaching(false);
    SocketEventThread::StopSocketEventThreads();
    for (const char* f : {"", "/0_site", "/0_site/settings", "/0_site/users", "/0_site/https"}) {
      folder.MakeFolder(std::string(kHost) + f);
    }
    SiteFile("protection.txt", protectionText);
    PropertyMap serviceProps;
    serviceProps.Set(Value(PageViewHandler::kViewMeter), Value(static_cast<void*>(&views)));
    service = ContainerObject::Create(serviceProps, ConstructionStack());
    site = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                        MakePropertyMap(Value(front::kType), Value(front::kTypeSite), Value(HashName("name")),
                                        Value(kHost), Value(front::kPath), Value(StringList(folder.Path({kHost})))),
                        ConstructionStack{service});
    ASSERT_TRUE(site);
    front = static_cast<SiteFront*>(CastTo<IHTTPServerSocketUser>(site.Get()));
    CastTo<IProp>(site.Get())->Set(Value(front::kRunning), Value::Bool(true));
    // The site reads its files on the file workers: bounded in real time.
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (!front->IsReady() && std::chrono::steady_clock::now() < limit) {
      PostToMainThread([] { AppLoop::Stop(); });
      AppLoop().Run();
    }
    ASSERT_TRUE(front->IsReady());
    ListenResult listen = TcpListen(Loopback4());
    ASSERT_TRUE(listen.listener);
    server = CreateHttpServer(listen.listener, [](InterfacePtr<ISocket> socket, HttpWrapCompletion done) {
      done(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
      return HttpWrapCancel();
    });
    server->SetUser(static_cast<IHTTPServerSocketUser*>(front));
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
  }
  void TearDown() override {
    RegisterClass(ServiceRegistry::GetFactory(service::kSites), kTypeUrlRouter, std::nullopt,
                  MakeObject<UrlRouter>);
    StandInRouter::Active() = false;
    StandInRouter::Routing() = nullptr;
    if (server) server->Stop();
    server = nullptr;
    Drain();
    if (site) DestroyObject(site.Get());
    site = nullptr;
    if (service) DestroyObject(service.Get());
    Drain();
  }

  void SiteFile(const std::string& name, const std::string& text) {
    folder.Write(std::string(kHost) + "/0_site/settings/" + name, text);
  }
  void Templates(std::initializer_list<std::pair<const char*, const char*>> named) {
    PropertyMap map;
    for (const auto& [name, text] : named) map.SetByName(name, Value(text));
    CastTo<IProp>(site.Get())->Set(Value(front::kTemplates), Value(std::move(map)));
  }
  // A page folder: its current version number (none when 0), settings
  // lines and versions by number.
  void Page(const std::string& page, uint32_t current, const std::string& settings,
            std::map<uint32_t, std::string> versions) {
    std::string at = kHost;
    for (const std::string& part : SplitPath(page)) {
      at += "/" + part;
      folder.MakeFolder(at);
    }
    folder.MakeFolder(at + "/0_page");
    if (current != 0) folder.Write(at + "/0_page/current.txt", std::to_string(current));
    folder.Write(at + "/0_page/settings.txt", settings + "\n");
    for (const auto& [number, text] : versions) folder.Write(at + "/0_page/" + std::to_string(number) + ".txt", text);
  }

  // curl writes the head to one file and the body to stdout.
  // `extra` goes to curl as it is (a form to post, say).
  Fetched Fetch(const std::string& target, const std::string& cookie = "", const std::string& extra = "") {
    const std::string heads = folder.Text("heads.txt");
    std::string command = "/usr/bin/curl -s --noproxy '*' -m 15 --path-as-is -D '" + heads + "' ";
    if (!cookie.empty()) command += "-H 'Cookie: sid=" + cookie + "' ";
    command += extra + " ";
    command += "'" + base + target + "'";
    std::string out;
    std::thread client([&] {
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
      }
      PostToMainThread([] { AppLoop::Stop(); });
    });
    AppLoop().Run();
    client.join();
    Fetched got;
    got.body = out;
    const std::string headText = folder.Read("heads.txt");
    for (const std::string& text : SplitLines(std::string_view(headText), EmptyLines::Drop)) {
      const std::string_view line = text;
      if (line.starts_with("HTTP/")) {
        got.status = static_cast<uint32_t>(std::atoi(std::string(line.substr(9, 3)).c_str()));
        continue;
      }
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
      got.headers[name] = std::string(value);
    }
    return got;
  }
  // The session id (base 32) that a reply's cookie carries.
  static std::string CookieId(const Fetched& got) {
    const auto it = got.headers.find("set-cookie");
    if (it == got.headers.end() || !it->second.starts_with("sid=")) return std::string();
    return it->second.substr(4, it->second.find(';') - 4);
  }
  IObj* SessionOf(const std::string& id) {
    auto* sessions = FindChildByProperty(CastTo<IChildList>(site.Get()), Value(front::kTypeSessions),
                                         Value(front::kType));
    return FindChildByProperty(CastTo<IChildList>(sessions), Value(Base32Decode(std::string_view(id))), Value(front::kName));
  }

  // The site's protection table, read when the site starts.
  std::string protectionText =
      "def_protection:public\n[public]\nview:20\nbrowse_disabled:70\nfeed:20\nedit:40\ncreate:40\n"
      "view_log:70\nhistory:20\nhistoryfull:70\n[members]\nview:40\n";

  ScopedNetworkApplication network{GetApplication()};
  TempFolder folder;
  TrafficMeter views;
  InterfacePtr<IObj> service;
  InterfacePtr<IObj> site;
  SiteFront* front = nullptr;
  InterfacePtr<IHTTPServerSocket> server;
  std::string base;
};

}  // namespace bh::test
