#pragma once
// The port-mapping actions of a UPnP Internet Gateway Device, built on
// SendSoapCommand: AddPortMapping (with the clearing and lease rules below)
// or AddPinhole for an IPv6 gateway, and DeletePortMapping of a mapping
// that an earlier call made, described by a UpnpMappingRecord.
//
// Clearing the way for an addition (RemoveFirst, or RemoveOnConflict after
// a 718) deletes only a mapping that points at this host: the entry on the
// port is read with GetSpecificPortMappingEntry first, and another host's
// mapping (or one whose holder cannot be told) is left alone.
//
// Main thread only. Completions come from the commands' callbacks and run
// once unless the handle was invoked first; callers drop the handle once
// the completion has run.
#include <cstdint>
#include <memory>
#include <string>

#include "core/object/HashName.h"
#include "core/object/Value.h"
#include "services/portmap/PortMapCommon.h"
#include "services/portmap/SoapCommand.h"

namespace bh {

// The keys of a UpnpMappingRecord, the PropertyMap that describes one
// mapping: the control address, the service type without its URN prefix,
// the port and the protocol id.
inline constexpr uint32_t kUpnpRecordUrl = BH_ID("url");
inline constexpr uint32_t kUpnpRecordService = BH_ID("service");
inline constexpr uint32_t kUpnpRecordPort = BH_ID("port");
inline constexpr uint32_t kUpnpRecordProtocol = BH_ID("protocol");

Value MakeUpnpMappingRecord(const std::string& controlUrl, const std::string& service, uint32_t port,
                            uint32_t protocol);

// UPnP error codes with a meaning of their own here.
inline constexpr uint32_t kUpnpConflictInMappingEntry = 718;
inline constexpr uint32_t kUpnpOnlyPermanentLeases = 725;

// How AddPortMapping treats a mapping already on the port.
enum class UpnpAddMode : int32_t {
  AddOnly = 0,
  RemoveOnConflict = 1,
  RemoveFirst = 2,
};

// Where the last level-0 line of a command is kept for a later repeat.
using UpnpFailureCell = std::shared_ptr<PortMapText>;

// Passes each line on, level 0 turned into 1.
PortMapLogSink DemoteUpnpLog(PortMapLogSink log);
// The same, and keeps each level-0 line's text in `cell`.
PortMapLogSink ForwardUpnpLog(PortMapLogSink log, UpnpFailureCell cell);
// A command's completion for a caller that wants one error code: a
// transport error (its kept line repeated at level 0), 0x0100C40B for a
// UPnP error code, else 0.
SoapCompletion FinishUpnpCommand(PortMapLogSink log, UpnpFailureCell cell, PortMapDone done);

PortMapCancel UpnpAddPortMapping(std::string controlUrl, PackedAddress localAddress, std::string service,
                                 PackedAddress gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                                 std::string description, UpnpAddMode mode, PortMapLogSink log, PortMapDone done);

// quick: 3-second instead of 15-second time-outs.
PortMapCancel UpnpUnmapPort(const Value& record, bool quick, PortMapLogSink log, PortMapDone done);

}  // namespace bh
