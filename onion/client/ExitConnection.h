#pragma once
// ExitConnection: an outgoing connection to an ordinary host (`entry`, a
// packed endpoint) through an exit circuit. Exit circuits are shared: a
// connection reuses one an earlier connection built (`reusable_exit`), and
// waits while a sibling is building one. Relay look-up and circuit build are
// retried twice; stream failures are final. A child of the connection list;
// no path of the system creates one yet. Main thread only.
#include <cstdint>
#include <functional>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

struct ICircuit;

inline constexpr uint32_t kExitConnectionType = BH_ID("ext_connection");

class ExitConnection : public ObjectImpl<ContainerObjectBase> {
 public:
  enum Status : uint32_t {
    kStopped = 0,
    kWaitingForOther = 10,
    kLookingUpExit = 20,
    kMakingCircuit = 30,
    kConnectingStream = 40,
    kOnline = 1000,
  };
  static constexpr uint32_t kRecheckMs = 250;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  uint32_t GetStatus() const { return status_; }

 protected:
  ExitConnection() = default;
  ~ExitConnection() override;

 private:
  InterfacePtr<IObj> Self() { return InterfacePtr<IObj>(Identity()); }
  void Start();
  void Stop();
  void Fail(NetErrorCode code);
  void CancelPending();
  void MakeCircuit(const PropertyMap& relay);
  void ConnectStream(InterfacePtr<ICircuit> circuit);
  void OnStreamOpen(InterfacePtr<IStrmSocket> stream, NetErrorCode code);
  void CallOnConnect(Value result);

  uint32_t status_ = kStopped;
  std::function<void()> pending_;
};

}  // namespace bh
