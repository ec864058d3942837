#pragma once
// The onion-service host: the `services` node under the onion service
// object, and one `service` per onion identity under it. A service keeps
// three introduction points, publishes its descriptor for the current and
// the next time period to every HSDir the directory names, answers the
// introductions it receives by meeting the client at its rendezvous point,
// and hands each stream to the site listening on the stream's port. Sites
// register ports with the `add_client` message; a service without ports
// goes away after a grace time. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "onion/service/HsServiceCells.h"

namespace bh {

struct ICircuit;

inline constexpr uint32_t kHostedServiceListType = BH_ID("services");
inline constexpr uint32_t kHostedServiceType = BH_ID("service");
inline constexpr uint32_t kAddClientMessage = BH_ID("add_client");

// The code a site gets when its port is already served by another site of
// the same onion identity (address in use).
inline constexpr NetErrorCode kPortInUse = 10048;

class HostedServiceList : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  HostedServiceList() = default;
  ~HostedServiceList() override = default;
};

class ServicePortListener;

class HostedService : public ObjectImpl<ContainerObjectBase> {
 public:
  static constexpr size_t kIntroPointCount = 3;
  static constexpr uint32_t kTickMs = 800;
  static constexpr uint32_t kIntroEstablishTimeoutMs = 14'000;
  static constexpr uint32_t kPeriodsRefreshMs = 10'000;
  static constexpr uint32_t kPublishRetryMs = 5'000;
  static constexpr uint32_t kRepublishMs = 3'600'000;
  static constexpr uint32_t kPublishWaitMs = 10'000;
  static constexpr uint32_t kIdleStartMs = 3'000;
  static constexpr uint32_t kIdleMs = 12'000;
  static constexpr uint32_t kStartGraceMs = 6'000;
  static constexpr uint32_t kMaxNewIntrosPer30s = 7;
  static constexpr size_t kMaxRememberedIntroductions = 16384;

  // Progress codes in `status`.
  enum Status : uint32_t {
    kLookingUpHsDirs = 100,
    kWaitingForConsensus = 110,
    kSettingUpIntroPoints = 150,
    kPublished = 190,
  };

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // One maintenance pass (what the timer runs), for tests.
  void Tick();
  size_t OnlineIntroPoints() const;
  size_t PortCount() const { return ports_.size(); }
  // A stream's BEGIN on a rendezvous circuit (public for tests).
  void OnBegin(const InterfacePtr<ICircuit>& circuit, uint16_t streamId, const std::string& body);
  // A site's listener closed: its port is free again.
  void RemovePort(uint32_t port, ServicePortListener* listener);

 protected:
  HostedService() = default;
  ~HostedService() override;

 private:
  struct IntroPoint;
  struct Upload;
  struct Rendezvous;
  struct Port;

  std::string PublicKey();
  std::string SecretKey();
  void Start();
  void Stop();
  void Arm();
  void SetStatus(uint32_t status);
  Value AddClient(const Value& argument);
  void MaintainIntroPoints(uint64_t nowMs);
  void StartIntroPoint(const PropertyMap& relay);
  void OnIntroCircuit(const std::shared_ptr<IntroPoint>& point, IObj* circuit, NetErrorCode code);
  void OnIntroCell(const std::shared_ptr<IntroPoint>& point, uint32_t command, const std::string& body);
  void DropIntroPoint(const std::shared_ptr<IntroPoint>& point);
  void RefreshPeriods(uint64_t nowMs);
  void OnPeriods(const Value& periods);
  void MaintainUploads(uint64_t nowMs);
  void Publish(const std::shared_ptr<Upload>& upload);
  void OnIntroduce2(const std::shared_ptr<IntroPoint>& point, const std::string& body);
  void OnRendCircuit(const std::shared_ptr<Rendezvous>& rend, IObj* circuit, NetErrorCode code);
  void ReportPorts();

  std::vector<std::shared_ptr<IntroPoint>> intros_;
  std::map<std::string, std::shared_ptr<Upload>> uploads_;
  std::vector<std::shared_ptr<Rendezvous>> rends_;
  std::map<uint32_t, std::shared_ptr<Port>> ports_;
  std::vector<std::string> subcredentials_;
  std::set<std::string> seenClientKeys_;
  std::vector<uint64_t> introStarts_;
  std::function<void()> tick_;
  std::function<void()> pick_;
  std::function<void()> periodsPending_;
  uint64_t startMs_ = 0;
  uint64_t lastPortMs_ = 0;
  uint64_t lastPeriodsMs_ = 0;
  uint64_t introSerial_ = 0;
  uint64_t introChangeMs_ = 0;
  bool running_ = false;
};

}  // namespace bh
