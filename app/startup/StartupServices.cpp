#include "app/startup/StartupServices.h"

#include <string>

#include "app/AppObject.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "net/bandwidth/BandwidthLimiter.h"
#include "services/portmap/PortMapper.h"
#include "web/front/ports/PortHooks.h"

namespace bh {
namespace {

constexpr uint32_t kServiceNameKey = HashName("name");
constexpr uint32_t kStatsClass = 0x3d743784u;

std::string ServiceTypeHex(uint32_t id) {
  char text[12];
  std::snprintf(text, sizeof(text), "0x%08x", id);
  return text;
}

}  // namespace

InterfacePtr<IObj> CreateStartupObject(AppObject& app, uint32_t serviceId, uint32_t type, uint32_t name) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(type));
  properties.Set(Value(kServiceNameKey), Value(name));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(app.Identity()));
  try {
    return CreateObject(*ServiceRegistry::GetFactory(serviceId), std::move(properties), stack);
  } catch (const IFactory::UnknownObjTypeException&) {
    app.Log(2, [type] { return "Not part of this build: object type " + ServiceTypeHex(type); });
  } catch (const Exception& error) {
    const std::string text = error.what();
    app.Log(1, [type, text] { return "Could not start object type " + ServiceTypeHex(type) + ": " + text; });
  }
  return nullptr;
}

void CreateStartupServices(AppObject& app) {
  struct Service {
    uint32_t id;
    uint32_t type;
    ServiceSlot slot;
  };
  static const Service kServices[] = {
      {service::kTransfers, service::kTransfers, ServiceSlot::Transfers},
      {service::kBandwidth, service::kBandwidth, ServiceSlot::Bandwidth},
      {service::kPorts, service::kPorts, ServiceSlot::Ports},
      {service::kDns, service::kDns, ServiceSlot::Dns},
      {service::kDdns, service::kDdns, ServiceSlot::Ddns},
      {service::kAcme, service::kAcme, ServiceSlot::Acme},
      // The sites service (listeners, sites, router) registers its class
      // under the sites service id; until it is part of the build nothing
      // listens and the program runs with the other services alone.
      {service::kSites, service::kSites, ServiceSlot::Sites},
      {service::kSiteContent, service::kSiteContent, ServiceSlot::SiteContent},
      {service::kStats, kStatsClass, ServiceSlot::Stats},
  };
  // Listeners map their ports on the gateway through the port mapper.
  ports::SetPortMapperFunction([](const std::string& entry, uint32_t protocol) -> ports::CancelFunction {
    return PortMapperStart(entry, protocol);
  });
  for (const Service& service : kServices) {
    InterfacePtr<IObj> made;
    if (service.slot == ServiceSlot::Bandwidth) {
      // The bandwidth service is the process's one limiter, running from
      // the start.
      try {
        made = StartBandwidthService();
      } catch (const Exception& error) {
        const std::string text = error.what();
        app.Log(1, [text] { return "Could not start the bandwidth service: " + text; });
      }
    } else {
      made = CreateStartupObject(app, service.id, service.type, service.type);
    }
    if (made) SetServiceObject(service.slot, made.Get());
  }
}

void StopStartupServices() {
  StopBandwidthService();
  PortMapperStop();
  ports::SetPortMapperFunction(nullptr);
}

}  // namespace bh
