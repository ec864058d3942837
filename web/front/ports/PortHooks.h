#pragma once
// What the listeners need from parts of the system that sit beside this
// module: publishing an onion service, mapping a port on the gateway, and
// the wall clock's steadiness. Each is a replaceable function; the onion
// and port-mapping modules install theirs at start-up, tests install their
// own. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"

namespace bh {

struct IListeningSocket;

namespace ports {

using CancelFunction = std::function<void()>;

// Reports each set-up stage of an onion service as its display text.
using OnionStageCallback = std::function<void(std::string stageText)>;
// The listening source of the published service and 0, or none and a code.
using OnionListenCompletion = std::function<void(InterfacePtr<IListeningSocket> source, NetErrorCode code)>;
// Publishes the onion service of `privateKey` on `port`; the returned
// callable cancels the set-up (the completion is then never called).
using OnionListenFunction = std::function<CancelFunction(const std::string& privateKey, uint16_t port,
                                                         OnionStageCallback stage, OnionListenCompletion done)>;
// Maps the entry's port on the gateway for `protocol`; the returned callable
// removes the mapping.
using PortMapperFunction = std::function<CancelFunction(const std::string& entry, uint32_t protocol)>;
// The count of steady advances of the wall clock (ClockStepCount).
using ClockStepFunction = std::function<uint32_t()>;

// Installing an empty function restores the default: onion listening fails
// with "network unavailable" (posted), port mapping does nothing, and the
// clock steps are ClockStepCount's.
void SetOnionListenFunction(OnionListenFunction function);
void SetPortMapperFunction(PortMapperFunction function);
void SetClockStepFunction(ClockStepFunction function);

CancelFunction ListenOnion(const std::string& privateKey, uint16_t port, OnionStageCallback stage,
                           OnionListenCompletion done);
CancelFunction PortMapperStart(const std::string& entry, uint32_t protocol);
uint32_t ClockSteps();

// The wall clock must have advanced steadily more often than this before
// listening starts and the settings are first read.
inline constexpr uint32_t kSteadyClockSteps = 3;

}  // namespace ports
}  // namespace bh
