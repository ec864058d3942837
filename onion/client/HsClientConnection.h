#pragma once
// HsClientConnection: one outgoing connection to a port of a version-3 onion
// service. From the service's key it asks the directory for the service's
// HSDirs, fetches and decodes the descriptor over a directory circuit, sets
// up a rendezvous point, introduces itself through one of the service's
// introduction points, completes the hs-ntor handshake when the service
// joins the rendezvous circuit, and opens a stream to the port, which it
// hands to `on_connect`. Each step retries with another directory,
// introduction point or rendezvous relay; a failure restarts everything once
// (`circuit_retries`) before it is reported. Connections to one service
// share a joined rendezvous circuit, and a connection waits for another one
// already on its way. A child of the connection list. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "net/socket/IStrmSocket.h"
#include "onion/client/HsNtor.h"

namespace bh {

struct ICircuit;

inline constexpr uint32_t kHsConnectionType = BH_ID("hs_connection");

class HsClientConnection : public ObjectImpl<ContainerObjectBase> {
 public:
  enum Status : uint32_t {
    kStopped = 0,
    kWaitingForOther = 10,
    kLookingUpHsDirs = 20,
    kMakingHsDirCircuit = 30,
    kConnectingHsDirStream = 40,
    kRequestedDescriptor = 50,
    kLookingUpRendPoint = 60,
    kMakingRendCircuit = 70,
    kSettingUpRendPoint = 80,
    kMakingIntroCircuit = 90,
    kRequestingIntro = 100,
    kWaitingForRend = 150,
    kConnectingStream = 200,
    kOnline = 1000,
  };
  static constexpr uint32_t kRecheckMs = 250;
  static constexpr uint32_t kRendezvousTimeoutMs = 65'000;
  static constexpr int kRendezvousAttempts = 3;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  uint32_t GetStatus() const { return status_; }
  static const char* StatusText(uint32_t status);

 protected:
  HsClientConnection() = default;
  ~HsClientConnection() override;

 private:
  using Records = std::vector<PropertyMap>;
  InterfacePtr<IObj> Self() { return InterfacePtr<IObj>(Identity()); }
  const std::string& PublicKey();
  void Start();
  void Stop();
  void Fail(NetErrorCode code);
  void CancelStep();
  void CancelWait();
  void Progress(uint32_t value);
  void OnHsDirsFound(const Value& lists, const std::string& blindedKey);
  void RequestDescriptorCircuit(Records candidates, std::string blindedKey);
  void OnDescriptorCircuit(IObj* circuit, NetErrorCode code, Records rest, std::string blindedKey);
  void OnDescriptor(std::string body, NetErrorCode code, Records rest, std::string blindedKey);
  void LookUpRendezvousPoint(Records points, int attempts);
  void OnRendezvousCircuit(IObj* circuit, NetErrorCode code, Records points, int attempts, PropertyMap relay);
  void RequestIntroCircuit(Records points, PropertyMap relay, std::string cookie);
  void StartIntroduction(IObj* circuit, NetErrorCode code, PropertyMap point, Records rest, PropertyMap relay,
                         std::string cookie);
  void OnIntroduced(NetErrorCode code, Records rest, PropertyMap relay, std::string cookie);
  void OnRendezvousTimeout(Records untried);
  void CompleteRendezvous(const std::string& serverKey, const std::string& auth, NetErrorCode code);
  void ConnectStream(InterfacePtr<ICircuit> circuit);
  void OnStreamOpen(InterfacePtr<IStrmSocket> stream, NetErrorCode code);
  void CallOnConnect(Value result);
  std::function<void()> Later(uint32_t delayMs, std::function<void()> step);

  uint32_t status_ = kStopped;
  std::function<void()> step_;
  std::function<void()> wait_;
  InterfacePtr<ICircuit> rendCircuit_;
  HsClientHandshake handshake_;
};

}  // namespace bh
