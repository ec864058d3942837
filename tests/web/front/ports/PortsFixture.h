#pragma once
// The server settings object below a recording application object, with a
// stand-in sites service whose sites are plain objects of the test, on the
// process's main loop with a manual clock. Listeners really listen on
// loopback; peers (curl, openssl) run on a thread of their own while the
// loop turns.
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry/ServiceSlots.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpReplyHead.h"
#include "net/socket/SocketEventThread.h"
#include "net/socket/TcpListener.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/front/ports/Listener.h"
#include "web/front/ports/PortHooks.h"
#include "web/front/ports/PortKeys.h"
#include "web/front/ports/ServerSettings.h"

namespace bh::test {

// A site as the listeners see it: a name, listen entries, settings, and
// an answer of its own to every request.
class StandInSite : public ObjectImpl<ContainerObjectBase, IHTTPServerSocketUser> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    ++requests;
    HttpReplyHead reply;
    reply.status = 200;
    const std::string body = "site " + Get(Value(ports::kName)).GetString();
    reply.contentLength = static_cast<int64_t>(body.size());
    connection->SendReply(std::move(reply), body);
    connection->FinishReply();
    (void)head;
  }
  int requests = 0;
};

// The process's main loop with a manual clock and the network on it;
// peers run on threads of their own.
class LoopPeerTest : public ProcessLoopTest {
 protected:
  // A loopback port that was free a moment ago.
  static uint16_t FreePort() {
    ListenResult probe = TcpListen(ParseAddress("127.0.0.1", 0));
    if (!probe.listener) return 0;
    const uint16_t port = PackedPort(probe.listener->GetLocalAddress());
    probe.listener->Close();
    return port;
  }
  // Runs the loop until `done` holds, moving the clock 100 ms every 20
  // turns, for at most `limitSeconds` of clock time.
  bool Drive(const std::function<bool()>& done, uint64_t limitSeconds = 60) {
    return DriveManualClock(*clock, done, limitSeconds, 20, 100'000'000);
  }

  // Runs a shell command on a thread of its own while the loop turns (the
  // clock stands still meanwhile); answers what it printed.
  std::string RunPeer(const std::string& command) {
    std::string out;
    std::atomic<bool> finished{false};
    std::thread peer([&] {
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
      }
      finished = true;
    });
    struct State {
      std::atomic<bool>* finished;
    };
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&finished, poll] {
      if (finished) {
        Quit();
        return;
      }
      PostToMainThread(*poll);
    };
    RunLoop(*poll);
    *poll = nullptr;
    peer.join();
    return out;
  }
  // curl's body, "|" and the status.
  std::string Curl(const std::string& url, const std::string& extra = "") {
    return RunPeer("/usr/bin/curl -s -g --noproxy '*' -m 10 " + extra + " -w '|%{http_code}' '" + url + "'");
  }

  ScopedManualClock clock;
  ScopedNetworkApplication network{GetApplication()};
};

class PortsTest : public LoopPeerTest {
 protected:
  PortsTest() {
    SocketEventThread::StopSocketEventThreads();
    SetFileReadCaching(false);
    app = new RefCounted<RecordingApp>();
    appRef = InterfacePtr<IObj>(app->Identity());
    SetAppObject(appRef.Get());
    CastTo<IProp>(appRef.Get())->Set(Value(ports::kConfigPath), Value(StringList(folder.Path({}))));
    sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
    CastTo<IProp>(sites.Get())->Set(Value(ports::kNotLoading), Value(int32_t{1}));
    SetSitesService(sites.Get());
    ports::SetClockStepFunction([this] { return clockSteps; });
    settingsObject = CreateObject(*ServiceRegistry::GetFactory(service::kPorts),
                                  MakePropertyMap(Value(ports::kType), Value(ports::kTypePorts), Value(ports::kName),
                                                  Value("ports")),
                                  ConstructionStack{appRef});
    settings = static_cast<ports::ServerSettings*>(CastTo<IChildList>(settingsObject.Get()));
  }
  ~PortsTest() override {
    DestroyObject(settingsObject.Get());
    settingsObject = nullptr;
    DestroyObject(sites.Get());
    SetSitesService(nullptr);
    sites = nullptr;
    SetAppObject(nullptr);
    appRef = nullptr;
    ports::SetClockStepFunction(nullptr);
    ports::SetOnionListenFunction(nullptr);
    ports::SetPortMapperFunction(nullptr);
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
    SocketEventThread::StopSocketEventThreads();
  }

  StandInSite* AddSite(const std::string& name, const PropertyMap& serverSettings = PropertyMap()) {
    InterfacePtr<IObj> made =
        MakeObject<StandInSite>(MakePropertyMap(Value(ports::kName), Value(name), Value(ports::kServerSettings),
                                                Value(serverSettings)),
                                ConstructionStack{sites})
            .object;
    return static_cast<StandInSite*>(CastTo<IHTTPServerSocketUser>(made.Get()));
  }
  static Value SiteValue(IObj* site, uint32_t key) { return CastTo<IProp>(site)->Get(Value(key)); }
  static IObj* AsObj(StandInSite* site) { return CastTo<IObj>(static_cast<IHTTPServerSocketUser*>(site)); }
  Value SettingsValue(uint32_t key) { return CastTo<IProp>(settingsObject.Get())->Get(Value(key)); }
  void SetSettings(uint32_t key, Value value) { CastTo<IProp>(settingsObject.Get())->Set(Value(key), std::move(value)); }

  std::vector<IObj*> Listeners() {
    std::vector<IObj*> found;
    auto* list = CastTo<IChildList>(settingsObject.Get());
    for (int32_t i = 0; i < list->Count(); ++i) found.push_back(list->GetChild(static_cast<uint32_t>(i)));
    return found;
  }
  ports::Listener* ListenerOf(const std::string& entry) {
    for (IObj* child : Listeners()) {
      if (SiteValue(child, ports::kEntry).GetString() == entry) {
        return static_cast<ports::Listener*>(CastTo<IHTTPServerSocketUser>(child));
      }
    }
    return nullptr;
  }
  // Applies `text` as server.txt, also written to the file so that the
  // next reload applies the same.
  void ApplyFile(const std::string& text) {
    folder.MakeFolder("0_settings");
    folder.Write("0_settings/server.txt", text);
    settings->Apply(text);
  }
  size_t LogCount(const std::string& start) {
    size_t n = 0;
    for (const std::string& line : app->lines) n += line.rfind("1 " + start, 0) == 0 ? 1 : 0;
    return n;
  }

  TempFolder folder;
  RecordingApp* app = nullptr;
  InterfacePtr<IObj> appRef;
  InterfacePtr<IObj> sites;
  InterfacePtr<IObj> settingsObject;
  ports::ServerSettings* settings = nullptr;
  uint32_t clockSteps = 0;
};

}  // namespace bh::test
