#pragma once
// The publication of a hosted service's descriptor: the `hsdirs` list asks
// the directory every few seconds which HSDirs hold the service in each
// time period and keeps one `hsdir` publisher per HSDir and period; each
// publisher decides on its own when its directory needs a new descriptor,
// builds and signs it, and posts it over a directory stream, backing off
// after failures. The list writes the service's progress into its
// `status`. Main thread only.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "onion/service/HostHelpers.h"

namespace bh {

class HsDirList : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  HsDirList() = default;
  ~HsDirList() override;

 private:
  void StartList();
  void Refresh();
  void OnPeriods(const Value& periods);
  void SetServiceStatus(uint32_t status);

  std::function<void()> pending_;
};

class HsDirPublisher : public ObjectImpl<ContainerObjectBase> {
 public:
  enum State : uint32_t {
    kStopped = 0,
    kWaiting = 10,
    kBuilding = 20,
    kConnecting = 30,
    kPosting = 40,
    kRetrying = 150,
  };
  static constexpr uint32_t kCheckDelayMs = 550;
  static constexpr uint32_t kUploadTimeoutSeconds = 60;
  static constexpr uint32_t kPartialSetWaitMs = 30'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  State GetState() const { return state_; }
  // The back-off after the attempts since the last success, in seconds.
  static uint32_t RetryDelaySeconds(uint32_t attempts, bool retryFlag);

 protected:
  HsDirPublisher() = default;
  ~HsDirPublisher() override;

 private:
  void Wait();
  void Check();
  void Build(const std::vector<InterfacePtr<IObj>>& points);
  void OnCircuit(IObj* circuit, NetErrorCode code, const std::string& descriptor);
  void Fail(NetErrorCode code, bool retry);
  void Succeeded();

  State state_ = kStopped;
  uint32_t attempts_ = 0;
  uint32_t retryAtMs_ = 0;
  std::set<std::string> latest_;
  uint32_t latestChangedMs_ = 0;
  std::set<std::string> published_;
  std::function<void()> pending_;
  InterfacePtr<IObj> circuit_;
};

}  // namespace bh
