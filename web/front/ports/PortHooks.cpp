#include "web/front/ports/PortHooks.h"

#include <memory>
#include <utility>

#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/socket/IListeningSocket.h"

namespace bh::ports {

namespace {

OnionListenFunction& OnionListener() {
  static OnionListenFunction function;
  return function;
}
PortMapperFunction& PortMapper() {
  static PortMapperFunction function;
  return function;
}
ClockStepFunction& ClockStepSource() {
  static ClockStepFunction function;
  return function;
}

}  // namespace

void SetOnionListenFunction(OnionListenFunction function) { OnionListener() = std::move(function); }
void SetPortMapperFunction(PortMapperFunction function) { PortMapper() = std::move(function); }
void SetClockStepFunction(ClockStepFunction function) { ClockStepSource() = std::move(function); }

CancelFunction ListenOnion(const std::string& privateKey, uint16_t port, OnionStageCallback stage,
                           OnionListenCompletion done) {
  if (OnionListener()) return OnionListener()(privateKey, port, std::move(stage), std::move(done));
  // Without an onion client the failure still arrives as a completion, as
  // it would from a running one.
  return PostCancellableToMainThread([done = std::move(done)] { done(nullptr, neterr::kNetworkUnavailable); });
}

CancelFunction PortMapperStart(const std::string& entry, uint32_t protocol) {
  if (PortMapper()) return PortMapper()(entry, protocol);
  return [] {};
}

uint32_t ClockSteps() { return ClockStepSource() ? ClockStepSource()() : ClockStepCount(); }

}  // namespace bh::ports
