#pragma once
// What the objects of the onion-service host share: their property and type
// ids, delayed calls and repeating jobs on the main loop, the two-window
// rate limiter, the keep-alive of an introduction circuit, and look-ups in
// the host's part of the object tree. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"

namespace bh {

struct ICircuit;
struct IProp;

namespace hostkey {
inline constexpr uint32_t kType = BH_ID("type");
inline constexpr uint32_t kRunning = BH_ID("running");
inline constexpr uint32_t kOnline = BH_ID("online");
inline constexpr uint32_t kOnlineMs = BH_ID("online_ms");
inline constexpr uint32_t kStatus = BH_ID("status");
inline constexpr uint32_t kPrivKey = BH_ID("privkey");
inline constexpr uint32_t kPubKey = BH_ID("pubkey");
inline constexpr uint32_t kPort = BH_ID("port");
inline constexpr uint32_t kOnConnect = BH_ID("on_connect");
inline constexpr uint32_t kOnProgress = BH_ID("on_progress");
inline constexpr uint32_t kEntry = BH_ID("entry");
inline constexpr uint32_t kError = BH_ID("error");
inline constexpr uint32_t kErrorMs = BH_ID("error_ms");
inline constexpr uint32_t kStopMs = BH_ID("stop_ms");
inline constexpr uint32_t kStoppedCount = BH_ID("stopped_count");
inline constexpr uint32_t kPurge = BH_ID("purge");
inline constexpr uint32_t kIdHash = BH_ID("idhash");
inline constexpr uint32_t kLocation4 = BH_ID("location4");
inline constexpr uint32_t kBlindPubKey = BH_ID("blind_pubkey");
inline constexpr uint32_t kBlindPrivKey = BH_ID("blind_privkey");
inline constexpr uint32_t kBlindPubKeys = BH_ID("blind_pubkeys");
inline constexpr uint32_t kTimePeriod = BH_ID("time_period");
inline constexpr uint32_t kPeriodLength = BH_ID("period_length");
inline constexpr uint32_t kPeriodOffset = BH_ID("period_offset");
inline constexpr uint32_t kReplica = BH_ID("replica");
inline constexpr uint32_t kTargetCount = BH_ID("target_count");
inline constexpr uint32_t kAuthPubKey = BH_ID("auth_pubkey");
inline constexpr uint32_t kAuthPrivKey = BH_ID("auth_privkey");
inline constexpr uint32_t kEncPubKey = BH_ID("enc_pubkey");
inline constexpr uint32_t kEncPrivKey = BH_ID("enc_privkey");
inline constexpr uint32_t kSName = BH_ID("s_name");
inline constexpr uint32_t kDName = BH_ID("d_name");
inline constexpr uint32_t kDStatus = BH_ID("d_status");
inline constexpr uint32_t kSStatus = BH_ID("s_status");
}  // namespace hostkey

// The host's classes, by the type word each is registered under.
namespace hosttype {
inline constexpr uint32_t kServices = BH_ID("services");
inline constexpr uint32_t kService = BH_ID("service");
inline constexpr uint32_t kPorts = BH_ID("ports");
inline constexpr uint32_t kPort = BH_ID("port");
inline constexpr uint32_t kPortConn = BH_ID("port_conn");
inline constexpr uint32_t kIntroPoints = BH_ID("intro_points");
inline constexpr uint32_t kIntroPoint = BH_ID("intro_point");
inline constexpr uint32_t kHsDirs = BH_ID("hsdirs");
inline constexpr uint32_t kHsDir = BH_ID("hsdir");
inline constexpr uint32_t kRends = BH_ID("rends");
inline constexpr uint32_t kRend = BH_ID("rend");
inline constexpr uint32_t kRendConn = BH_ID("rend_conn");
}  // namespace hosttype

// Progress codes in a service's `status`.
namespace hoststatus {
inline constexpr uint32_t kLookingUpHsDirs = 100;
inline constexpr uint32_t kDirectoryLow = 110;
inline constexpr uint32_t kDirectoryHigh = 120;
inline constexpr uint32_t kSettingUpPublishers = 150;
inline constexpr uint32_t kPublished = 190;
}  // namespace hoststatus

inline constexpr uint32_t kAddClientMessage = BH_ID("add_client");
inline constexpr uint32_t kIncomingConnectionMessage = BH_ID("inc_conn");

uint32_t HostNowMs();

// Runs `step` once after `delayMs` on the main loop; the answer withdraws it.
std::function<void()> PostDelayed(uint32_t delayMs, std::function<void()> step);

// Runs `body` at once (posted) and then every `periodNs` (plus a random part
// below `jitterNs`), until the answer is called; a call from inside the body
// ends the job after that run.
std::function<void()> StartRepeatingJob(uint64_t periodNs, std::function<void()> body);
std::function<void()> StartJitteredJob(uint64_t periodNs, uint64_t jitterNs, std::function<void()> body);

// Sends a DROP of 64 random bytes now and then every period plus jitter.
// The circuit is not held: the caller cancels before it goes.
std::function<void()> StartCircuitKeepalive(uint64_t periodNs, uint64_t jitterNs, ICircuit* circuit);

// Calls the handle once, if set, and leaves it empty.
void CallOnce(std::function<void()>& handle);

// Admits an event when neither window (milliseconds) already holds its
// count of events, and then records it in both.
class TwoWindowLimiter {
 public:
  bool Allow(uint32_t windowA, size_t countA, uint32_t windowB, size_t countB);
  void Clear() {
    a_.clear();
    b_.clear();
  }

 private:
  std::deque<uint32_t> a_;
  std::deque<uint32_t> b_;
};

// Tree look-ups: the owner's owner; the first direct child of `object`
// whose `key` equals `value`.
InterfacePtr<IObj> HostGrandOwner(IObj* object);
InterfacePtr<IObj> HostOwner(IObj* object);
InterfacePtr<IObj> HostChildByProperty(IObj* object, uint32_t key, const Value& value);
// Reads a property of an object (empty when it has no IProp).
Value HostRead(IObj* object, uint32_t key);
void HostWrite(IObj* object, uint32_t key, Value value);
// Makes an object of `type` under `parent` through the onion factory.
InterfacePtr<IObj> HostCreate(IObj* parent, uint32_t type, PropertyMap properties);
// Takes every child out at once and destroys each, first to last.
void HostTakeAndDestroyChildren(IObj* object);
// Destroys every child whose `running` is false.
void HostRemoveStoppedChildren(IObj* object);

}  // namespace bh
