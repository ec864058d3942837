#pragma once
// A hosted service's introduction points: the `intro_points` list keeps
// three relays holding an `intro_listen` circuit to the service, replacing
// any that fail or grow old; each `intro_point` establishes its circuit
// with ESTABLISH_INTRO, keeps it alive, and turns every INTRODUCE2 it
// accepts into a rendezvous object of the service. Main thread only.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "onion/service/HostHelpers.h"
#include "onion/service/HsServiceCells.h"

namespace bh {

struct ICircuit;

class IntroPointList : public ObjectImpl<ContainerObjectBase> {
 public:
  static constexpr uint32_t kTargetCount = 3;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  void Tick();
  void AddIntroPoint(const PropertyMap& relay, int32_t error);
  // Introduction points that have INTRO_ESTABLISHED.
  size_t OnlineCount();

 protected:
  IntroPointList() = default;
  ~IntroPointList() override;

 private:
  void Again(uint32_t delayMs);
  void StopAll();

  std::function<void()> pending_;
  TwoWindowLimiter newPoints_;
};

class IntroPoint : public ObjectImpl<ContainerObjectBase> {
 public:
  enum State : uint32_t { kStopped = 0, kBuilding = 20, kNegotiating = 30, kOnline = 100, kRetrying = 110 };
  static constexpr uint32_t kRetryDelayMs = 10'000;
  static constexpr uint32_t kEstablishTimeoutMs = 14'000;
  static constexpr size_t kReplayLimit = 50'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // A relay message on the introduction circuit (public for tests).
  void OnIntroCircuitMessage(uint32_t command, const std::string& body);
  void HandleIntroduce2(const std::string& body);
  State GetState() const { return state_; }

 protected:
  IntroPoint() = default;
  ~IntroPoint() override;

 private:
  void Start();
  void SendEstablishIntro(IObj* circuit, NetErrorCode error);
  void FailWithRetry(NetErrorCode code);
  void Fail(NetErrorCode code);
  void Stop();
  IntroPointKeys Keys();
  std::string ServiceKey();

  State state_ = kStopped;
  uint64_t replaySeed_ = 0;
  std::set<uint64_t> replays_;
  TwoWindowLimiter received_;
  TwoWindowLimiter accepted_;
  std::function<void()> pending_;
  std::function<void()> timer_;
  InterfacePtr<ICircuit> circuit_;
};

}  // namespace bh
