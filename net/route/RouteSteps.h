#pragma once
// The shared pieces of the routed connection operations: the state of one
// call and its timed steps. Internal to the routing code.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app/Application.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/route/RoutedConnection.h"
#include "files/jobs/CancelHandle.h"

namespace bh::route_detail {

constexpr uint64_t kLongStepNs = 1'000'000'000'000'000ull;  // 10^15 ns: no practical limit

struct Routed {
  PropertyMap settings;
  uint32_t protocol = 0;
  uint32_t proxyFamily = 0;
  PackedAddress local4;
  PackedAddress local6;
  std::string host;
  int32_t port = 0;
  uint32_t targetFamily = 0;
  uint32_t priority = 0;
  uint32_t connectTimeout = 0;
  RouteNotifications notes;
  RoutedDone done;
  // The completion of the UDP operations, in the place of `done`.
  std::function<void(InterfacePtr<ISocket> socket, NetErrorCode code)> socketDone;
  CancelSlotPtr slot = MakeCancelSlot();
  bool cancelled = false;
};
using RoutedRef = std::shared_ptr<Routed>;

// One timed step: the timer's expiry cancels the operation and reports the
// step's code; the operation's end stops the timer; the caller's cancel
// stops both. Whichever comes first wins.
struct Step {
  std::function<void()> timerCancel;
  std::function<void()> operationCancel;
  bool over = false;
};
using StepRef = std::shared_ptr<Step>;

inline void Report(const RoutedRef& routed, InterfacePtr<IStrmSocket> socket, NetErrorCode code) {
  RoutedDone done = std::move(routed->done);
  routed->done = nullptr;
  if (done) {
    done(std::move(socket), code);
    return;
  }
  auto socketDone = std::move(routed->socketDone);
  routed->socketDone = nullptr;
  if (socketDone) socketDone(InterfacePtr<ISocket>(socket.Get()), code);
}

inline void ReportSocket(const RoutedRef& routed, InterfacePtr<ISocket> socket, NetErrorCode code) {
  auto socketDone = std::move(routed->socketDone);
  routed->socketDone = nullptr;
  if (socketDone) socketDone(std::move(socket), code);
}

inline StepRef Guard(const RoutedRef& routed, uint64_t delayNs, NetErrorCode timeoutCode) {
  auto step = std::make_shared<Step>();
  std::weak_ptr<Step> weak = step;
  step->timerCancel =
      GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + delayNs, [routed, weak, timeoutCode] {
        StepRef step = weak.lock();
        if (!step || step->over) return;
        step->over = true;
        step->timerCancel = nullptr;
        std::function<void()> operation = std::move(step->operationCancel);
        step->operationCancel = nullptr;
        if (operation) operation();
        routed->slot->Clear();
        Report(routed, nullptr, timeoutCode);
      });
  routed->slot->Set([step] {
    if (step->over) return;
    step->over = true;
    std::function<void()> timer = std::move(step->timerCancel);
    step->timerCancel = nullptr;
    if (timer) timer();
    std::function<void()> operation = std::move(step->operationCancel);
    step->operationCancel = nullptr;
    if (operation) operation();
  });
  return step;
}

// The operation of `step` has ended; false when the step was already over
// (timed out or cancelled).
inline bool EndStep(const RoutedRef& routed, const StepRef& step) {
  if (step->over) return false;
  step->over = true;
  routed->slot->Clear();
  std::function<void()> timer = std::move(step->timerCancel);
  step->timerCancel = nullptr;
  if (timer) timer();
  step->operationCancel = nullptr;
  return true;
}

inline NetErrorCode ProxyConnectError(NetErrorCode code) {
  switch (code) {
    case neterr::kTimedOut:
      return neterr::kProxyConnectTimedOut;
    case neterr::kHostUnreachable:
      return neterr::kProxyHostUnreachable;
    case neterr::kNetworkUnreachable:
      return neterr::kProxyNetworkUnreachable;
    default:
      return neterr::kProxyConnectionRefused;
  }
}

}  // namespace bh::route_detail
