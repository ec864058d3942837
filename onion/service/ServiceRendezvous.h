#pragma once
// A hosted service's side of a client connection after an accepted
// introduction: the `rends` list keeps one `rend` per rendezvous, which
// builds the circuit to the client's rendezvous point, answers with
// RENDEZVOUS1, and checks every BEGIN the client sends on it; each accepted
// stream is a `rend_conn` that hands the stream to the site's port. Main
// thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "onion/service/HostHelpers.h"

namespace bh {

struct ICircuit;

class RendList : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  RendList() = default;
  ~RendList() override;

 private:
  void Pass();

  std::function<void()> timer_;
};

class ServiceRendezvous : public ObjectImpl<ContainerObjectBase> {
 public:
  enum State : uint32_t { kStopped = 0, kBuilding = 10, kOnline = 100 };
  static constexpr uint32_t kIdleMs = 300'000;
  static constexpr int32_t kMaxStreams = 64;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // A relay message on the rendezvous circuit (public for tests).
  void OnRendezvousCell(const InterfacePtr<ICircuit>& circuit, uint16_t streamId, uint32_t command,
                        const std::string& body);
  State GetState() const { return state_; }

 protected:
  ServiceRendezvous() = default;
  ~ServiceRendezvous() override;

 private:
  void StartRendezvous();
  void SendRendezvous1(IObj* circuit, NetErrorCode error);
  void CheckIdle();
  void FailRendezvous(NetErrorCode code);
  void StopRendezvous();

  State state_ = kStopped;
  std::function<void()> pending_;
  std::function<void()> idle_;
  uint32_t lastActivityMs_ = 0;
  TwoWindowLimiter streams_;
  InterfacePtr<ICircuit> circuit_;
};

class RendStream : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  RendStream() = default;
  ~RendStream() override = default;

 private:
  void StartStream();
  void StopStream();
};

}  // namespace bh
