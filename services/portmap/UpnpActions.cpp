#include "services/portmap/UpnpActions.h"

#include <cassert>
#include <utility>

#include "core/object/PropertyMap.h"
#include "net/NetError.h"
#include "files/jobs/CancelHandle.h"
#include "net/NetworkLoop.h"

namespace bh {

Value MakeUpnpMappingRecord(const std::string& controlUrl, const std::string& service, uint32_t port,
                            uint32_t protocol) {
  PropertyMap record;
  record.Set(Value(kUpnpRecordUrl), Value(controlUrl));
  record.Set(Value(kUpnpRecordService), Value(service));
  record.Set(Value(kUpnpRecordPort), Value(port));
  record.Set(Value(kUpnpRecordProtocol), Value(protocol));
  return Value(std::move(record));
}

PortMapLogSink DemoteUpnpLog(PortMapLogSink log) {
  return [log = std::move(log)](uint32_t level, PortMapText text) { log(level == 0 ? 1 : level, std::move(text)); };
}

PortMapLogSink ForwardUpnpLog(PortMapLogSink log, UpnpFailureCell cell) {
  return [log = std::move(log), cell = std::move(cell)](uint32_t level, PortMapText text) {
    log(level == 0 ? 1 : level, text);
    if (level == 0) *cell = std::move(text);
  };
}

SoapCompletion FinishUpnpCommand(PortMapLogSink log, UpnpFailureCell cell, PortMapDone done) {
  return [log = std::move(log), cell = std::move(cell), done = std::move(done)](uint32_t upnpError, std::string,
                                                                                uint32_t error) {
    if (error != 0) {
      if (*cell) log(0, *cell);
      return done(error);
    }
    done(upnpError != 0 ? neterr::kUpnpOperationFailed : 0);
  };
}

namespace {

// Every input of one UpnpAddPortMapping call, kept by each step so that a
// restart needs nothing from the caller.
struct UpnpAddInputs {
  std::string controlUrl;
  PackedAddress localAddress;
  std::string service;
  PackedAddress gateway;
  uint32_t protocol = 0;
  uint32_t port = 0;
  uint32_t lease = 0;
  std::string description;
  UpnpAddMode mode = UpnpAddMode::AddOnly;
  PortMapLogSink log;
  PortMapDone done;
};

SoapArguments PortMappingEntryArguments(uint32_t port, uint32_t protocol) {
  return {{Value("NewRemoteHost"), Value(std::string())},
          {Value("NewExternalPort"), Value(port)},
          {Value("NewProtocol"), Value(PortMapProtocolText(protocol))}};
}

void RunUpnpAdd(std::shared_ptr<UpnpAddInputs> in, CancelSlotPtr cell);

// Whose mapping holds the port, as GetSpecificPortMappingEntry tells.
enum class PortHolder { Us, Other, Unknown };

// The clearing removal. Another machine may hold the port: its mapping is
// not ours to delete, so the entry is looked up first and deleted only when
// it points at this host. `then` hears who held the port; after a removal
// (or none) the caller goes on.
void ClearOwnMapping(std::shared_ptr<UpnpAddInputs> in, CancelSlotPtr cell, PortMapLogSink deleteLog,
                     std::function<void(PortHolder)> then) {
  cell->Set(SendSoapQuery(
      in->controlUrl, in->service, "GetSpecificPortMappingEntry", PortMappingEntryArguments(in->port, in->protocol), false,
      DemoteUpnpLog(in->log),
      [in, cell, deleteLog, then](uint32_t upnpError, std::string, uint32_t error, const std::string& body) {
        cell->Clear();
        const std::string client = XmlElementText(body, "NewInternalClient");
        PortHolder holder = PortHolder::Unknown;
        if (error == 0 && upnpError == 0 && !client.empty()) {
          holder = ParseAddress(client, 0) == WithPort(in->localAddress, 0) ? PortHolder::Us : PortHolder::Other;
        }
        if (holder != PortHolder::Us) return then(holder);
        cell->Set(SendSoapCommand(in->controlUrl, in->service, "DeletePortMapping",
                                  PortMappingEntryArguments(in->port, in->protocol), false, deleteLog,
                                  [cell, then](uint32_t, std::string, uint32_t) {
                                    cell->Clear();
                                    then(PortHolder::Us);
                                  }));
      }));
}

void AddAfterClearing(std::shared_ptr<UpnpAddInputs> in, CancelSlotPtr cell) {
  auto next = std::make_shared<UpnpAddInputs>(*in);
  next->mode = UpnpAddMode::AddOnly;
  RunUpnpAdd(std::move(next), std::move(cell));
}

void RunUpnpAdd(std::shared_ptr<UpnpAddInputs> in, CancelSlotPtr cell) {
  const std::string client = AddressToString(in->localAddress);
  if (!IsPackedIpv4(in->gateway)) {
    SoapArguments arguments = {{Value("RemoteHost"), Value(std::string())},
                               {Value("RemotePort"), Value(std::string())},
                               {Value("InternalClient"), Value(client)},
                               {Value("InternalPort"), Value(in->port)},
                               {Value("Protocol"), Value(PortMapProtocolText(in->protocol))},
                               {Value("LeaseTime"), Value(in->lease)}};
    cell->Set(SendSoapCommand(in->controlUrl, in->service, "AddPinhole", std::move(arguments), false, in->log,
                              [in, cell](uint32_t upnpError, std::string, uint32_t error) {
                                cell->Clear();
                                if (error != 0) return in->done(error);
                                in->done(upnpError != 0 ? neterr::kUpnpOperationFailed : 0);
                              }));
    return;
  }
  if (in->mode == UpnpAddMode::RemoveFirst) {
    in->log(1, [] { return std::string("removing possible conflicting mappings first..."); });
    ClearOwnMapping(in, cell, DemoteUpnpLog(in->log), [in, cell](PortHolder) { AddAfterClearing(in, cell); });
    return;
  }
  SoapArguments arguments = {{Value("NewRemoteHost"), Value(std::string())},
                             {Value("NewExternalPort"), Value(in->port)},
                             {Value("NewProtocol"), Value(PortMapProtocolText(in->protocol))},
                             {Value("NewInternalPort"), Value(in->port)},
                             {Value("NewInternalClient"), Value(client)},
                             {Value("NewEnabled"), Value(int32_t{1})},
                             {Value("NewPortMappingDescription"), Value(in->description)},
                             {Value("NewLeaseDuration"), Value(in->lease)}};
  cell->Set(SendSoapCommand(
      in->controlUrl, in->service, "AddPortMapping", std::move(arguments), false, in->log,
      [in, cell](uint32_t upnpError, std::string, uint32_t error) {
        cell->Clear();
        if (error != 0) return in->done(error);
        if (in->mode == UpnpAddMode::RemoveOnConflict && upnpError == kUpnpConflictInMappingEntry) {
          in->log(1, [] { return std::string("removing possible conflicting mapping, then retrying..."); });
          // Only our own mapping is removed: a port held by another host
          // (or by someone unknown) stays a failure.
          return ClearOwnMapping(in, cell, in->log, [in, cell](PortHolder holder) {
            if (holder != PortHolder::Us) return in->done(neterr::kUpnpOperationFailed);
            AddAfterClearing(in, cell);
          });
        }
        if (in->lease != 0 && upnpError == kUpnpOnlyPermanentLeases) {
          auto next = std::make_shared<UpnpAddInputs>(*in);
          next->lease = 0;
          return RunUpnpAdd(next, cell);
        }
        in->done(upnpError != 0 ? neterr::kUpnpOperationFailed : 0);
      }));
}

}  // namespace

PortMapCancel UpnpAddPortMapping(std::string controlUrl, PackedAddress localAddress, std::string service,
                                 PackedAddress gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                                 std::string description, UpnpAddMode mode, PortMapLogSink log, PortMapDone done) {
  assert(OnNetworkMainThread());
  auto in = std::make_shared<UpnpAddInputs>(UpnpAddInputs{std::move(controlUrl), std::move(localAddress),
                                                          std::move(service), std::move(gateway), protocol, port,
                                                          lease, std::move(description), mode, std::move(log),
                                                          std::move(done)});
  CancelSlotPtr cell = MakeCancelSlot();
  RunUpnpAdd(std::move(in), cell);
  return CancelHandle(std::move(cell));
}

PortMapCancel UpnpUnmapPort(const Value& record, bool quick, PortMapLogSink log, PortMapDone done) {
  assert(OnNetworkMainThread());
  const PropertyMap& map = record.GetMap();
  const Value& protocol = map.GetById(kUpnpRecordProtocol);
  const bool udp = protocol.IsInteger() && protocol.ToUInt64Or(0) == kPortMapUdp;
  SoapArguments arguments = {{Value("NewRemoteHost"), Value(std::string())},
                             {Value("NewExternalPort"), map.GetById(kUpnpRecordPort)},
                             {Value("NewProtocol"), Value(udp ? "UDP" : "TCP")}};
  auto cell = std::make_shared<PortMapText>();
  return SendSoapCommand(map.GetById(kUpnpRecordUrl).CopyString(), map.GetById(kUpnpRecordService).CopyString(),
                         "DeletePortMapping", std::move(arguments), quick, ForwardUpnpLog(log, cell),
                         FinishUpnpCommand(log, cell, std::move(done)));
}

}  // namespace bh
