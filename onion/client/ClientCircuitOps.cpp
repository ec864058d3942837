#include "onion/client/ClientCircuitOps.h"

#include <memory>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "crypto/RandomBytes.h"
#include "net/NetworkLoop.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/ICircuit.h"
#include "onion/client/CircuitStream.h"
#include "onion/client/OnionAddress.h"

namespace bh {

namespace {

constexpr uint8_t kOpsEndReasonTimeout = 7;
constexpr uint32_t kOpsUseHsDir = BH_ID("hsdir");
const std::string kOpsBeginFlags("\0\0\0\x01", 4);

// The two cancel slots of a wait and the completion they guard. Whichever
// of cell, end and timer comes first empties both slots before calling.
template <typename Completion>
struct OpsWait {
  OpCancel timer;
  OpCancel registration;
  Completion done;

  void CancelTimer() {
    if (auto cancel = std::exchange(timer, nullptr)) cancel();
  }
  OpCancel TakeRegistration() { return std::exchange(registration, nullptr); }
  OpCancel Handle(const std::shared_ptr<OpsWait>& self) {
    return [self] {
      self->CancelTimer();
      if (auto cancel = self->TakeRegistration()) cancel();
      self->done = nullptr;
    };
  }
};

OpCancel OpsArmTimer(uint32_t delayMs, std::function<void()> expiry) {
  return GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{delayMs} * 1'000'000ull,
                                              std::move(expiry));
}

OpCancel OpsPostStreamFailure(StreamCompletion done, NetErrorCode code) {
  return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                             [done = std::move(done), code] { done(nullptr, code); });
}

uint32_t OpsCircuitUse(ICircuit* circuit) {
  IProp* properties = CastTo<IProp>(circuit);
  return properties != nullptr ? properties->Get(Value(BH_ID("use"))).AsUInt32() : 0;
}

OpCancel OpsBeginStream(InterfacePtr<ICircuit> circuit, uint8_t command, const std::string& body, StreamCompletion done) {
  const uint16_t streamId = circuit->NewStreamId();
  if (streamId == 0) return OpsPostStreamFailure(std::move(done), onionerr::kNoMoreIds);
  circuit->SendRelay(streamId, command, body);
  return AwaitStreamOpen(std::move(circuit), streamId, std::move(done));
}

}  // namespace

OpCancel AwaitStreamOpen(InterfacePtr<ICircuit> circuit, uint16_t streamId, StreamCompletion done) {
  using Wait = OpsWait<StreamCompletion>;
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  const uint32_t timeoutMs = OpsCircuitUse(circuit.Get()) == kOpsUseHsDir ? kHsDirStreamOpenTimeoutMs : kStreamOpenTimeoutMs;
  wait->timer = OpsArmTimer(timeoutMs, [wait, circuit] {
    wait->timer = nullptr;
    if (auto cancel = wait->TakeRegistration()) cancel();
    if (StreamCompletion done = std::exchange(wait->done, nullptr)) done(nullptr, neterr::kTimedOut);
    // A circuit that does not answer is closed.
    if (IMsg* messages = CastTo<IMsg>(circuit.Get()))
      messages->Handle(Value(BH_ID("push_error")), Value(int32_t(neterr::kTimedOut)));
  });
  wait->registration = circuit->AddStreamHandler(
      streamId,
      [wait, circuit, streamId](uint32_t command, const std::string& data) {
        if (command != relay::kConnected && command != relay::kEnd) return;
        wait->CancelTimer();
        OpCancel registration = wait->TakeRegistration();
        StreamCompletion done = std::exchange(wait->done, nullptr);
        if (command == relay::kConnected) {
          // The stream registers its own handlers before this one leaves.
          InterfacePtr<IStrmSocket> stream = OpenCircuitStream(circuit, streamId);
          if (done) done(std::move(stream), 0);
        } else {
          const bool timeout = !data.empty() && uint8_t(data[0]) == kOpsEndReasonTimeout;
          if (done) done(nullptr, timeout ? neterr::kTimedOut : neterr::kConnectionRefused);
        }
        if (registration) registration();
      },
      [wait](NetErrorCode code) {
        wait->registration = nullptr;
        wait->CancelTimer();
        if (StreamCompletion done = std::exchange(wait->done, nullptr))
          done(nullptr, code != 0 ? code : neterr::kConnectionReset);
      });
  return wait->Handle(wait);
}

OpCancel OpenDirStream(InterfacePtr<ICircuit> circuit, StreamCompletion done) {
  return OpsBeginStream(std::move(circuit), relay::kBeginDir, std::string(), std::move(done));
}

std::string OnionBeginBody(const std::string& servicePublicKey, uint32_t port) {
  return OnionLabelFromKey(servicePublicKey) + kOnionSuffix + ":" + std::to_string(port) + std::string(1, '\0') +
         kOpsBeginFlags;
}

std::string ExitBeginBody(const PackedAddress& endpoint) {
  return FormatEndpoint(endpoint) + std::string(1, '\0') + kOpsBeginFlags;
}

OpCancel OpenOnionStream(InterfacePtr<ICircuit> circuit, const std::string& servicePublicKey, uint32_t port,
                         StreamCompletion done) {
  return OpsBeginStream(std::move(circuit), relay::kBegin, OnionBeginBody(servicePublicKey, port), std::move(done));
}

OpCancel OpenExitStream(InterfacePtr<ICircuit> circuit, const PackedAddress& endpoint, StreamCompletion done) {
  const uint16_t streamId = circuit->NewStreamId();
  if (streamId == 0) return OpsPostStreamFailure(std::move(done), onionerr::kNoMoreIds);
  if (!IsPublicAddress(endpoint) || !IsUsableAddress(endpoint))
    return OpsPostStreamFailure(std::move(done), neterr::kNetworkUnreachable);
  circuit->SendRelay(streamId, relay::kBegin, ExitBeginBody(endpoint));
  return AwaitStreamOpen(std::move(circuit), streamId, std::move(done));
}

InterfacePtr<IStrmSocket> OpenCircuitStream(InterfacePtr<ICircuit> circuit, uint16_t streamId) {
  return CircuitStream::Create(std::move(circuit), streamId);
}

OpCancel EstablishRendezvous(InterfacePtr<ICircuit> circuit, CookieCompletion done) {
  const std::string cookie = RandomBytes(kRendezvousCookieSize);
  circuit->SendRelay(0, relay::kEstablishRendezvous, cookie);
  using Wait = OpsWait<CookieCompletion>;
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  wait->timer = OpsArmTimer(kRendezvousEstablishTimeoutMs, [wait] {
    wait->timer = nullptr;
    if (auto cancel = wait->TakeRegistration()) cancel();
    if (CookieCompletion done = std::exchange(wait->done, nullptr)) done(std::string(), neterr::kTimedOut);
  });
  wait->registration = circuit->AddStreamHandler(
      0,
      [wait, cookie](uint32_t command, const std::string&) {
        if (command != relay::kRendezvousEstablished) return;
        wait->CancelTimer();
        OpCancel registration = wait->TakeRegistration();
        if (CookieCompletion done = std::exchange(wait->done, nullptr)) done(cookie, 0);
        if (registration) registration();
      },
      [wait](NetErrorCode code) {
        wait->registration = nullptr;
        wait->CancelTimer();
        if (CookieCompletion done = std::exchange(wait->done, nullptr))
          done(std::string(), code != 0 ? code : neterr::kConnectionReset);
      });
  return wait->Handle(wait);
}

OpCancel AwaitRendezvous2(InterfacePtr<ICircuit> circuit, Rendezvous2Completion done) {
  using Wait = OpsWait<Rendezvous2Completion>;
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  wait->registration = circuit->AddStreamHandler(
      0,
      [wait](uint32_t command, const std::string& data) {
        if (command != relay::kRendezvous2) return;
        OpCancel registration = wait->TakeRegistration();
        Rendezvous2Completion done = std::exchange(wait->done, nullptr);
        if (data.size() >= 64) {
          if (done) done(data.substr(0, 32), data.substr(32, 32), 0);
          if (registration) registration();
        } else {
          if (registration) registration();
          if (done) done(std::string(), std::string(), onionerr::kInvalidMessage);
        }
      },
      [wait](NetErrorCode code) {
        wait->registration = nullptr;
        if (Rendezvous2Completion done = std::exchange(wait->done, nullptr))
          done(std::string(), std::string(), code != 0 ? code : neterr::kConnectionReset);
      });
  return wait->Handle(wait);
}

}  // namespace bh
