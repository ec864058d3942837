#pragma once
// UpnpMapPort: the one operation by which the manager maps a port by UPnP
// IGD. It finds the gateway's WAN service (StartUpnpDiscovery) and sends
// the AddPortMapping action (UpnpAddPortMapping) to it, then completes with
// the UpnpMappingRecord that a later removal needs and an error code.
//
// Main thread only. The completion runs once unless the handle was invoked
// first; a handle dropped without being invoked lets the flow run on.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/Value.h"
#include "services/portmap/PortMapCommon.h"
#include "services/portmap/UpnpActions.h"

namespace bh {

using UpnpMapDone = std::function<void(Value record, uint32_t error)>;

// The mapping description as the gateway gets it: control bytes made '_'
// (a tab four blanks), cut to 32 bytes, then every blank made '_'.
std::string UpnpMappingDescription(std::string_view text);

PortMapCancel UpnpMapPort(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                          std::string& description, UpnpAddMode mode, PortMapLogSink log, UpnpMapDone done);

}  // namespace bh
