#pragma once
// Process-wide slots for the main object of each server service, filled by
// the start-up steps and emptied by the shutdown step. A getter answers the
// object without a reference (null when empty). A setter stores any face of
// an object as its IObj with a reference and releases the former one; storing
// the object already held changes nothing.
#include "core/lifetime/InterfacePtr.h"

namespace bh {

enum class ServiceSlot {
  Sites,
  Ports,
  Acme,
  Onion,
  Ddns,
  Dns,
  Bandwidth,
  SiteList,
  Transfers,
  Stats,
  SiteContent,
  kCount,
};

ObjRef<IObj> GetServiceObject(ServiceSlot slot);
void SetServiceObject(ServiceSlot slot, IObj* object);

inline ObjRef<IObj> GetSitesService() { return GetServiceObject(ServiceSlot::Sites); }
inline ObjRef<IObj> GetPortsService() { return GetServiceObject(ServiceSlot::Ports); }
inline ObjRef<IObj> GetAcmeService() { return GetServiceObject(ServiceSlot::Acme); }
inline ObjRef<IObj> GetOnionService() { return GetServiceObject(ServiceSlot::Onion); }
inline ObjRef<IObj> GetDdnsService() { return GetServiceObject(ServiceSlot::Ddns); }
inline ObjRef<IObj> GetDnsService() { return GetServiceObject(ServiceSlot::Dns); }
inline ObjRef<IObj> GetBandwidthService() { return GetServiceObject(ServiceSlot::Bandwidth); }
inline ObjRef<IObj> GetSiteListService() { return GetServiceObject(ServiceSlot::SiteList); }
inline ObjRef<IObj> GetTransfersService() { return GetServiceObject(ServiceSlot::Transfers); }
inline ObjRef<IObj> GetStatsService() { return GetServiceObject(ServiceSlot::Stats); }
inline ObjRef<IObj> GetSiteContentService() { return GetServiceObject(ServiceSlot::SiteContent); }

inline void SetSitesService(IObj* o) { SetServiceObject(ServiceSlot::Sites, o); }
inline void SetPortsService(IObj* o) { SetServiceObject(ServiceSlot::Ports, o); }
inline void SetAcmeService(IObj* o) { SetServiceObject(ServiceSlot::Acme, o); }
inline void SetOnionService(IObj* o) { SetServiceObject(ServiceSlot::Onion, o); }
inline void SetDdnsService(IObj* o) { SetServiceObject(ServiceSlot::Ddns, o); }
inline void SetDnsService(IObj* o) { SetServiceObject(ServiceSlot::Dns, o); }
inline void SetBandwidthService(IObj* o) { SetServiceObject(ServiceSlot::Bandwidth, o); }
inline void SetSiteListService(IObj* o) { SetServiceObject(ServiceSlot::SiteList, o); }
inline void SetTransfersService(IObj* o) { SetServiceObject(ServiceSlot::Transfers, o); }
inline void SetStatsService(IObj* o) { SetServiceObject(ServiceSlot::Stats, o); }
inline void SetSiteContentService(IObj* o) { SetServiceObject(ServiceSlot::SiteContent, o); }

// The shutdown step's order of emptying the slots (statistics stay until the
// process ends, the site list follows its own object).
void ClearServiceObjectsForShutdown();

}  // namespace bh
