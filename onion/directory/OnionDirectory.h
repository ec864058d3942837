#pragma once
// OnionDirectory: the object that knows the Tor network. It owns the relay
// list (and the authority and download lists, where those classes exist),
// reports how ready it is, answers requests for relays through its job
// frame and answers the messages of the downloads, the guard set, the relay
// rows and the status display. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "onion/directory/DirectoryJob.h"
#include "onion/directory/RelayPicker.h"

namespace bh {

using RelayStatusCallback = std::function<void(const std::string& status)>;
using RelayResultCallback = std::function<void(const PropertyMap& target, int32_t code)>;
using ReadinessCallback = std::function<void(uint32_t level)>;
// The replica lists (a list of lists of relay targets), the blinded public
// key they were found for, and an empty value.
using HsDirFetchCallback = std::function<void(const Value& lists, const std::string& blindedKey, const Value&)>;
// A list of two maps (`blind_pubkey`, `blind_privkey`, `replicas`,
// `time_period`), the later period first, and an empty value.
using HsDirUploadCallback = std::function<void(const Value& periods, const Value&)>;

// The directory's operations that circuits and the onion-service code call.
struct IOnionDirectory : IObj {
  static constexpr InterfaceId kId = BH_ID("IOnionDirectory");
  virtual JobCancel RequestExitRelay(RelayStatusCallback status, RelayResultCallback result) = 0;
  virtual JobCancel RequestExitRelayFor(const std::string& unused, RelayStatusCallback status,
                                        RelayResultCallback result) = 0;
  virtual JobCancel RequestRelay(bool fast, RelayStatusCallback status, RelayResultCallback result) = 0;
  virtual JobCancel RequestStableRelay(RelayStatusCallback status, RelayResultCallback result) = 0;
  // The HSDirs a client asks for the descriptor of the service with
  // `publicKey`, with the blinded key of the current period.
  virtual JobCancel RequestFetchHsDirs(const std::string& publicKey, ReadinessCallback status,
                                       HsDirFetchCallback result) = 0;
  // Where the service with this key pair posts its descriptors: one map per
  // period (see HsDirUploadCallback), each also with `period_length`
  // (minutes) and `period_offset` (seconds from the period's multiple of
  // the length to its start).
  virtual JobCancel RequestUploadHsDirs(const std::string& publicKey, const std::string& privateKey,
                                        ReadinessCallback status, HsDirUploadCallback result) = 0;

 protected:
  ~IOnionDirectory() = default;
};

// The map that describes one relay to the circuit builder: `idhash`,
// `pubkey`, `edpubkey`, `family`, `location4`, `location6`, each only when
// the relay has a value for it.
PropertyMap MakeRelayTarget(IObj* relay);

class OnionDirectory : public ObjectImpl<ContainerObjectBase, IOnionDirectory> {
 public:
  static constexpr uint64_t kRequestPeriodNs = 500'000'000ull;
  static constexpr uint64_t kOldConsensusSeconds = 86400;
  static constexpr uint64_t kRecentUpdateSeconds = 18000;

  // IOnionDirectory
  JobCancel RequestExitRelay(RelayStatusCallback status, RelayResultCallback result) override;
  JobCancel RequestExitRelayFor(const std::string& unused, RelayStatusCallback status,
                                RelayResultCallback result) override;
  JobCancel RequestRelay(bool fast, RelayStatusCallback status, RelayResultCallback result) override;
  JobCancel RequestStableRelay(RelayStatusCallback status, RelayResultCallback result) override;

  // 10: no relays; 20: consensus more than a day old; 30: a consensus
  // download is running and recent updates are missing; 50: many relays
  // still lack their microdescriptor; 100: ready.
  uint32_t GetReadiness();

  // Reads a consensus text, checks its authority signatures and freshness
  // and adopts it: 0, or one of the onion error codes.
  uint32_t ConsensusParser(std::string_view text);
  // Cuts a certificate bundle into single certificates and hands each to
  // the authority it names (`on_cert`): 0, or the bundle size error.
  uint32_t DeliverCertificates(std::string_view bundle);

  // Blinded public and private keys for the period a descriptor is made for
  // now and for the one before: four strings, pub/priv for each.
  std::vector<std::string> GetBlindedKeyPairs(const std::string& publicKey, const std::string& privateKey);
  // Where an onion service posts its two descriptors, and where a client
  // asks for one, once the directory is ready.
  JobCancel RequestUploadHsDirs(const std::string& publicKey, const std::string& privateKey, ReadinessCallback status,
                                HsDirUploadCallback result) override;
  JobCancel RequestFetchHsDirs(const std::string& publicKey, ReadinessCallback status,
                               HsDirFetchCallback result) override;

  InterfacePtr<IObj> PickRelay(uint32_t mask, bool gate);
  IObj* RelayTable();
  RelayPicker& Picker() { return picker_; }

  // IProp, IMsg, ISetup
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

 protected:
  OnionDirectory();
  ~OnionDirectory() override = default;

 private:
  JobCancel StartPick(uint32_t mask, RelayStatusCallback status, RelayResultCallback result);
  Value CheckGuard(const Value& argument);
  void ShiftUpdateTimes();
  void AdoptRelays(std::vector<PropertyMap>& records);
  void SetTimePeriod(uint64_t validAfter, uint64_t votingSeconds);

  RelayPicker picker_;
};

}  // namespace bh
