#pragma once
// The services that the option step makes under the application object, in
// order: transfers, bandwidth, ports, dns, ddns, acme, sites, the site-item
// service and the visit statistics. Each is made through its service's
// factory and kept in its process-wide slot. A service whose class is not
// part of this build is left out (logged at level 2): the program then runs
// without it, and the slot stays empty.
#include <cstdint>

#include "core/lifetime/InterfacePtr.h"

namespace bh {

class AppObject;
struct IObj;

void CreateStartupServices(AppObject& app);
// The shutdown's part: the bandwidth service stops every connection's
// limits and the port mapper cancels what is pending.
void StopStartupServices();

// Makes one object of `type` named `name` under the application object
// through the factory of `serviceId`; null (logged at level 2) when the
// build has no such class or its set-up fails.
InterfacePtr<IObj> CreateStartupObject(AppObject& app, uint32_t serviceId, uint32_t type, uint32_t name);

}  // namespace bh
