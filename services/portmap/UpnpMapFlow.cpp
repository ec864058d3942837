#include "services/portmap/UpnpMapFlow.h"

#include <cassert>
#include <memory>
#include <utility>

#include "base/text/Utf8.h"
#include "core/app/PostTask.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "files/jobs/CancelHandle.h"
#include "services/portmap/UpnpDiscovery.h"

namespace bh {

std::string UpnpMappingDescription(std::string_view text) {
  std::string description = SanitizeControlChars(text, LineBreaks::Replace, 4);
  if (description.size() > 32) description.resize(32);
  for (char& c : description) {
    if (c == ' ') c = '_';
  }
  return description;
}

PortMapCancel UpnpMapPort(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lease,
                          std::string& description, UpnpAddMode mode, PortMapLogSink log, UpnpMapDone done) {
  assert(OnNetworkMainThread());
  if (!IsPackedIpv4(gateway) && !IsPackedIpv6(gateway)) {
    return PostCancellableTask(GetNetworkTaskQueue(),
                               [done = std::move(done)] { done(Value(), neterr::kUpnpInvalidGateway); });
  }
  description = UpnpMappingDescription(description);
  auto failure = std::make_shared<PortMapText>();
  CancelSlotPtr current = MakeCancelSlot();
  PortMapLogSink forward = ForwardUpnpLog(log, failure);
  auto found = [current, failure, forward, mode, gateway, protocol, port, lease, description, log,
                done = std::move(done)](std::string controlUrl, PackedAddress localAddress, std::string service,
                                        uint32_t error) {
    // The discovery has ended: its handle must not be invoked any more.
    current->Clear();
    if (error != 0) {
      if (*failure) log(0, *failure);
      return done(Value(), error);
    }
    Value record = MakeUpnpMappingRecord(controlUrl, service, port, protocol);
    current->Set(UpnpAddPortMapping(
        std::move(controlUrl), std::move(localAddress), std::move(service), gateway, protocol, port, lease,
        description, mode, forward, [current, failure, log, done, record](uint32_t code) {
          current->Clear();
          if (code != 0 && *failure) log(0, *failure);
          done(record, code);
        }));
  };
  current->Set(StartUpnpDiscovery(gateway, forward, std::move(found)));
  return CancelHandle(current);
}

}  // namespace bh
