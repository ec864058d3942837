#pragma once
// The process-wide table from a 32-bit service id to the service's class
// factory. A factory is made the first time its id is asked for (any id
// yields one, empty until classes register) and lives until the process
// ends; it counts no references.
#include <cstdint>

#include "core/registry/IFactory.h"

namespace bh {

// Service ids: the HashName of the service's word.
namespace service {
inline constexpr uint32_t kRoot = 0;
inline constexpr uint32_t kSites = 0x105b90cdu;
inline constexpr uint32_t kWidgets = 0xc84b4f9cu;
inline constexpr uint32_t kUsers = 0x1084ff77u;
inline constexpr uint32_t kPorts = 0x10288afdu;
inline constexpr uint32_t kTransfers = 0x2393b2fdu;
inline constexpr uint32_t kBandwidth = 0x1420209au;
inline constexpr uint32_t kStats = 0x10614a14u;
inline constexpr uint32_t kAcme = 0x7c93f3dbu;
inline constexpr uint32_t kDns = 0x0b886aeau;
inline constexpr uint32_t kDdns = 0x7c959d6eu;
inline constexpr uint32_t kTor = 0x0b8822bau;
inline constexpr uint32_t kLibrary = 0x796c793au;
inline constexpr uint32_t kChat = 0x7c952065u;
inline constexpr uint32_t kFeeds = 0x0f6de0ccu;
inline constexpr uint32_t kSiteContent = 0x14364a08u;  // the site content index; no word
}  // namespace service

class ServiceRegistry {
 public:
  // The service's factory, without a reference. Never fails.
  static IFactory* GetFactory(uint32_t serviceId);
};

}  // namespace bh
