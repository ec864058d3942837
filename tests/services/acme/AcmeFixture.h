#pragma once
// The ACME client on the process's main loop with a manual clock: a
// configuration folder in a temporary folder, an application object that
// owns the client, a sites service with one test site per host, and a
// loopback web server that hands every ".well-known/acme-challenge" request
// to the client as its challenge message. Drive() runs the loop and moves
// the clock to the next timed task whenever the client waits for the clock
// (never while it waits for a file or a peer), until a condition holds.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/path/ComponentPath.h"
#include "files/whole/FileReadCache.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/http/IHttpResponse.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "services/acme/AcmeClient.h"
#include "services/acme/AcmeKeys.h"
#include "tests/core/ChildProcess.h"
#include "tests/core/LoopFixture.h"

namespace bh::test {

// A site of the sites service that counts the "reload" messages it gets.
class AcmeTestSite : public ContainerObject {
 public:
  Value Handle(const Value& message, const Value& argument) override {
    if (message == Value(acme::kMsgReload)) {
      ++reloads;
      return Value(int32_t{1});
    }
    return ContainerObject::Handle(message, argument);
  }
  int reloads = 0;
};

// The application object: owns the client and keeps its event-log lines.
class AcmeRecordingApp : public ObjectImpl<ContainerObjectBase, IEventLog> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Log(uint32_t level, TextFunction text) override { lines.push_back(std::to_string(level) + " " + text()); }
  void AddListener(IEventLogListener*) override {}
  uint32_t RemoveListener(IEventLogListener*) override { return 0; }
  std::vector<std::string> GetLines() override { return lines; }
  uint32_t GetMaxLines() override { return 0; }
  uint32_t GetLevel() override { return 1; }
  uint32_t GetLogId() override { return 0; }
  uint32_t Clear() override { return static_cast<uint32_t>(std::exchange(lines, {}).size()); }
  std::vector<std::string> lines;
};

// Hands every request to `handler` with its response object.
class AcmeWebServer : public ObjectImpl<ObjectImplRoot, IHTTPServerSocketUser> {
 public:
  std::function<void(InterfacePtr<IHttpResponse>)> handler;
  void* Cast(InterfaceId id) override {
    return id == ISocketUser::kId ? static_cast<ISocketUser*>(this) : ObjectImpl::Cast(id);
  }
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, std::move(connection));
    if (response && handler) handler(std::move(response));
  }
};

inline HttpWrapCancel AcmeWrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

class AcmeClientFixture : public ::testing::Test {
 protected:
  AcmeClientFixture() {
    SocketEventThread::StopSocketEventThreads();
    SetFileReadCaching(false);
    clock->SetWallSeconds(static_cast<uint64_t>(std::time(nullptr)));
    config = MakeTempFolder("acme");
    CreatedObject made = MakeObject<AcmeRecordingApp>(PropertyMap(), ConstructionStack());
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack());
    app = made.object;
    appLog = &static_cast<AcmeRecordingApp*>(CastTo<IEventLog>(app.Get()))->lines;
    SetAppObject(app.Get());
    const ComponentPath components = SplitPath(config);
    CastTo<IProp>(app.Get())->Set(Value(acme::kConfigPath), Value(StringList(components)));
    sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetSitesService(sites.Get());
    PropertyMap props;
    props.Set(Value(kTypeKey), Value(service::kAcme));
    props.Set(Value(acme::kName), Value(service::kAcme));
    clientObject = CreateObject(*ServiceRegistry::GetFactory(service::kAcme), props, ConstructionStack{app});
    client = static_cast<AcmeClient*>(CastTo<IProp>(clientObject.Get()));
    SetAcmeService(clientObject.Get());
  }
  ~AcmeClientFixture() override {
    if (serverSocket) serverSocket->Stop();
    SetAcmeService(nullptr);
    if (clientObject) DestroyObject(clientObject.Get());
    clientObject = nullptr;
    for (auto& site : siteObjects) DestroyObject(site.Get());
    siteObjects.clear();
    SetSitesService(nullptr);
    DestroyObject(sites.Get());
    SetAppObject(nullptr);
    DestroyObject(app.Get());
    while (GetApplication().TimedTaskCount() > 0 && GetApplication().RunDueTimedTask()) {
    }
    SocketEventThread::StopSocketEventThreads();
    (void)system(("rm -rf '" + config + "'").c_str());
  }

  IProp& Client() { return *CastTo<IProp>(clientObject.Get()); }

  // A site folder with the given acme.txt settings (none when null), and
  // its site object.
  AcmeTestSite* AddSite(const std::string& host, const char* settings, bool logs = true) {
    MakeDirs(config + "/" + host + "/0_site/settings");
    if (logs) MakeDirs(config + "/" + host + "/0_site/logs");
    if (settings) WriteText(config + "/" + host + "/0_site/settings/acme.txt", settings);
    PropertyMap props;
    props.Set(Value(acme::kName), Value(host));
    CreatedObject created = MakeObject<AcmeTestSite>(props, ConstructionStack{sites});
    CastTo<ISetup>(created.object.Get())->Finish(std::move(created.remaining), ConstructionStack{sites});
    siteObjects.push_back(created.object);
    return static_cast<AcmeTestSite*>(CastTo<IProp>(created.object.Get()));
  }
  IProp& Site(size_t index) { return *CastTo<IProp>(siteObjects[index].Get()); }

  static void MakeDirs(const std::string& path) { (void)system(("mkdir -p '" + path + "'").c_str()); }
  static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  std::string SiteFile(const std::string& host, const std::string& rest) {
    return ReadFile(config + "/" + host + "/0_site/" + rest);
  }
  static unsigned FileMode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  // Starts the loopback web server that answers the challenge requests.
  PackedAddress StartChallengeServer(uint16_t port = 0) {
    ListenResult listen = TcpListen(ParseAddress("127.0.0.1", port));
    EXPECT_TRUE(listen.listener);
    if (!listen.listener) return PackedAddress();
    const PackedAddress address = listen.listener->GetLocalAddress();
    auto* receiver = new RefCounted<AcmeWebServer>();
    server = InterfacePtr<IHTTPServerSocketUser>(static_cast<IHTTPServerSocketUser*>(receiver));
    receiver->handler = [this](InterfacePtr<IHttpResponse> response) {
      ++challengeRequests;
      client->Handle(Value(acme::kMsgAcmeChallenge), Value(response));
    };
    serverSocket = CreateHttpServer(std::move(listen.listener), AcmeWrapPlain);
    serverSocket->SetUser(static_cast<IHTTPServerSocketUser*>(receiver));
    return address;
  }

  // Runs the loop until `done` holds or `seconds` of clock time have
  // passed (bounded in real time too); answers `done()`.
  bool Drive(const std::function<bool()>& done, uint64_t seconds) {
    const uint64_t limit = MonotonicNanoseconds() + seconds * 1'000'000'000ull;
    const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool result = false;
    auto turn = std::make_shared<std::function<void()>>();
    *turn = [&, turn] {
      if (done()) {
        result = true;
        GetApplication().GetMessageQueue().PostQuit(0);
        return;
      }
      if (MonotonicNanoseconds() >= limit || std::chrono::steady_clock::now() > realLimit) {
        GetApplication().GetMessageQueue().PostQuit(0);
        return;
      }
      if (client->WaitingFor() == AcmeClient::Waiting::kClock) {
        // To the client's timer, or to an earlier one of another part.
        uint64_t due = client->TimerDue();
        const uint64_t next = GetApplication().NextTimedTaskDue();
        if (next != 0 && next < due) due = next;
        const uint64_t now = clock->ReadMonotonicNanoseconds();
        if (due > now) clock->Advance(due - now);
      } else {
        std::this_thread::yield();
      }
      PostToMainThread([turn] { (*turn)(); });
    };
    PostToMainThread([turn] { (*turn)(); });
    Watchdog watchdog(GetApplication().GetMessageQueue(), std::chrono::seconds(120));
    GetApplication().RunMainLoop();
    EXPECT_FALSE(watchdog.Fired()) << "the loop had to be ended by the watchdog";
    *turn = nullptr;
    return result;
  }

  ScopedManualClock clock;
  ScopedNetworkApplication network{GetApplication()};
  std::string config;
  InterfacePtr<IObj> app;
  std::vector<std::string>* appLog = nullptr;
  InterfacePtr<IObj> sites;
  std::vector<InterfacePtr<IObj>> siteObjects;
  InterfacePtr<IObj> clientObject;
  AcmeClient* client = nullptr;
  InterfacePtr<IHTTPServerSocketUser> server;
  InterfacePtr<IHTTPServerSocket> serverSocket;
  int challengeRequests = 0;
};

}  // namespace bh::test
