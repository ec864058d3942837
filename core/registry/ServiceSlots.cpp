#include "core/registry/ServiceSlots.h"

#include <array>

namespace bh {
namespace {

// Never destroyed: the statistics object is kept until the process ends, and
// the slots must not release objects while other statics are being torn down.
std::array<InterfacePtr<IObj>, static_cast<size_t>(ServiceSlot::kCount)>& Slots() {
  static auto* const slots = new std::array<InterfacePtr<IObj>, static_cast<size_t>(ServiceSlot::kCount)>();
  return *slots;
}

}  // namespace

ObjRef<IObj> GetServiceObject(ServiceSlot slot) { return ObjRef<IObj>(Slots()[static_cast<size_t>(slot)].Get()); }

void SetServiceObject(ServiceSlot slot, IObj* object) {
  InterfacePtr<IObj>& held = Slots()[static_cast<size_t>(slot)];
  if (object == held.Get()) return;
  InterfacePtr<IObj> next(object);
  held.Swap(next);  // the former object is released after the new one is held
}

void ClearServiceObjectsForShutdown() {
  for (ServiceSlot slot : {ServiceSlot::SiteContent, ServiceSlot::Transfers, ServiceSlot::Sites, ServiceSlot::Ports,
                           ServiceSlot::Acme, ServiceSlot::Ddns, ServiceSlot::Dns, ServiceSlot::Bandwidth,
                           ServiceSlot::Onion}) {
    SetServiceObject(slot, nullptr);
  }
}

}  // namespace bh
