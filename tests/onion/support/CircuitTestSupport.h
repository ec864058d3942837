#pragma once
// The onion object tree for circuit tests: an onion service object holding a
// stand-in directory (it hands out the relays a test gives it), a guard set
// and a circuit list; and a small HTTP server on loopback for exit streams.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "net/NetworkLoop.h"
#include "onion/circuit/CircuitList.h"
#include "onion/client/OnionConnectionList.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/link/GuardSet.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

// Answers relay requests from fixed lists, in turn.
class StandInDirectory : public ObjectImpl<ContainerObjectBase, IOnionDirectory> {
 public:
  std::vector<PropertyMap> guards;
  std::vector<PropertyMap> relays;
  // What RequestFetchHsDirs answers: the replica lists and the blinded key.
  std::vector<std::vector<PropertyMap>> hsDirs;
  std::string blindedKey;
  bool listsGuards = true;
  int relayRequests = 0;
  size_t nextGuard = 0;

  JobCancel RequestExitRelay(RelayStatusCallback status, RelayResultCallback result) override {
    return RequestRelay(true, std::move(status), std::move(result));
  }
  JobCancel RequestExitRelayFor(const std::string&, RelayStatusCallback status, RelayResultCallback result) override {
    return RequestRelay(true, std::move(status), std::move(result));
  }
  JobCancel RequestStableRelay(RelayStatusCallback status, RelayResultCallback result) override {
    return RequestRelay(false, std::move(status), std::move(result));
  }
  JobCancel RequestRelay(bool, RelayStatusCallback, RelayResultCallback result) override {
    const PropertyMap relay = relays.empty() ? PropertyMap() : relays[size_t(relayRequests) % relays.size()];
    ++relayRequests;
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [relay, result] {
      result(relay, relay.empty() ? int32_t(0x10011010) : 0);
    });
  }
  int hsDirRequests = 0;
  JobCancel RequestFetchHsDirs(const std::string&, ReadinessCallback, HsDirFetchCallback result) override {
    ++hsDirRequests;
    ValueList lists;
    for (const auto& replica : hsDirs) {
      ValueList list;
      for (const PropertyMap& relay : replica) list.push_back(Value(relay));
      lists.push_back(Value(std::move(list)));
    }
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [lists = Value(std::move(lists)), key = blindedKey, result] { result(lists, key, Value()); });
  }
  // What RequestUploadHsDirs answers (a list of period maps), or nothing
  // yet while empty.
  Value uploadPeriods;
  int uploadRequests = 0;
  JobCancel RequestUploadHsDirs(const std::string&, const std::string&, ReadinessCallback status,
                                HsDirUploadCallback result) override {
    ++uploadRequests;
    if (uploadPeriods.IsEmpty()) {
      return PostCancellableTask(GetNetworkApplication().GetNormalQueue(), [status] {
        if (status) status(10);
      });
    }
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [periods = uploadPeriods, result] { result(periods, Value()); });
  }
  Value Handle(const Value& message, const Value& argument) override {
    switch (message.AsUInt32()) {
      case BH_ID("get_guard"):
        if (guards.empty()) return Value(int32_t{10});
        return Value(guards[nextGuard++ % guards.size()]);
      case BH_ID("check_guard"): return Value::Bool(listsGuards);
      default: return ObjectImpl::Handle(message, argument);
    }
  }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
};

// The service object and its three children, made current for the test's
// life.
class OnionTree {
 public:
  OnionTree() {
    root_ = ContainerObject::Create(PropertyMap(), ConstructionStack{});
    SetServiceObject(ServiceSlot::Onion, root_.Get());
    PropertyMap directory;
    directory.SetById(dirkey::kType, Value(dirkey::kDirectory));
    CreatedObject made = MakeObject<StandInDirectory>(std::move(directory), ConstructionStack{root_});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{root_});
    directory_ = made.object;
    guards_ = Make(kGuardSetType);
    circuits_ = Make(kCircuitListType);
    connections_ = Make(kConnectionListType);
  }
  ~OnionTree() {
    for (auto* object : {&connections_, &circuits_, &guards_, &directory_, &root_}) {
      if (auto* setup = CastTo<ISetup>(object->Get())) setup->Destroy(PropertyMap());
    }
    SetServiceObject(ServiceSlot::Onion, nullptr);
  }

  void Start() {
    CastTo<IProp>(guards_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
    CastTo<IProp>(circuits_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
    CastTo<IProp>(connections_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  }

  StandInDirectory& Directory() { return *static_cast<StandInDirectory*>(CastTo<IOnionDirectory>(directory_.Get())); }
  GuardSet& Guards() { return *static_cast<GuardSet*>(CastTo<IGuardSet>(guards_.Get())); }
  CircuitList& Circuits() { return *static_cast<CircuitList*>(CastTo<ICircuitList>(circuits_.Get())); }
  IObj* Root() { return root_.Get(); }
  IObj* Connections() { return connections_.Get(); }

 private:
  InterfacePtr<IObj> Make(uint32_t type) {
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(type));
    return CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties), ConstructionStack{root_});
  }

  InterfacePtr<IObj> root_;
  InterfacePtr<IObj> directory_;
  InterfacePtr<IObj> guards_;
  InterfacePtr<IObj> circuits_;
  InterfacePtr<IObj> connections_;
};

// Answers "GET /<n>" with n bytes of a pattern, and any request with a body
// ("Content-Length") with the number of body bytes it read, as text. One
// connection at a time, on its own thread; every wait is bounded.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() : thread_([this] { Serve(); }) {}
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
  }
  const PackedAddress& Address() const { return listener_.address; }

  static std::string Pattern(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_.fd.Get(), POLLIN, 0};
      if (poll(&waiting, 1, 100) != 1) continue;
      Fd connection = listener_.Accept();
      if (!connection) continue;
      timeval limit{20, 0};
      setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::string request;
      char buffer[65536];
      size_t headerEnd = std::string::npos;
      while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = read(connection.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      if (headerEnd == std::string::npos) continue;
      size_t bodySize = 0;
      const size_t length = request.find("Content-Length: ");
      if (length != std::string::npos && length < headerEnd) bodySize = std::stoul(request.substr(length + 16));
      size_t bodyRead = request.size() - headerEnd - 4;
      while (bodyRead < bodySize) {
        const ssize_t n = read(connection.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        bodyRead += size_t(n);
      }
      std::string body;
      if (length != std::string::npos && length < headerEnd) {
        body = std::to_string(bodyRead);
      } else if (request.rfind("GET /", 0) == 0) {
        body = Pattern(std::stoul("0" + request.substr(5, request.find(' ', 5) - 5)));
      }
      WriteAll(connection.Get(),
               "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  }

  PlainListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bh::test
