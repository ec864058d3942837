#pragma once
// The property keys, message ids and type ids of the object model, the service registry and usage accounting, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

namespace bh::ids {

// the object's name (services/acme, the object tests).
inline constexpr uint32_t kName = 0x7c9b0c46u;  // "name"

}  // namespace bh::ids

// core/object/ObjectQueries
namespace bh {
inline constexpr uint32_t kNotMarker = 0x0b889596u;
}  // namespace bh

// core/usage/UsageMeters
namespace bh {
// Meter keys: a key in [base, base + 256) names the meter of slot
// (key - base); kLiveObjectsMeterKey names the live-objects meter.
constexpr uint32_t kCpuTimeMeterKey = 0xD64D7E7C;
constexpr uint32_t kTagSwitchMeterKey = 0x9ECD1B56;
constexpr uint32_t kAllocBytesMeterKey = 0xA8586A79;
constexpr uint32_t kAllocCountMeterKey = 0x7751F0A7;
constexpr uint32_t kLiveBytesMeterKey = 0x4331B9AC;
constexpr uint32_t kLiveBlocksMeterKey = 0x433E5BCE;
constexpr uint32_t kFileReadOpsMeterKey = 0xAAEFFEF6;
constexpr uint32_t kFileReadBytesMeterKey = 0xAAFCA118;
constexpr uint32_t kFileWriteOpsMeterKey = 0x058A5825;
constexpr uint32_t kFileWriteBytesMeterKey = 0x0596FA47;
constexpr uint32_t kFsQueryOpsMeterKey = 0xEC0DEF3D;
constexpr uint32_t kFsQueryCostMeterKey = 0xEC1A915F;
constexpr uint32_t kFsChangeOpsMeterKey = 0x6A66514C;
constexpr uint32_t kFsChangeCostMeterKey = 0x6A72F36E;
constexpr uint32_t kOpenFilesMeterKey = 0x58215501;
constexpr uint32_t kDirEnumsMeterKey = 0x95FDF4A0;
constexpr uint32_t kDirWatchesMeterKey = 0xF5B6803C;
constexpr uint32_t kLiveObjectsMeterKey = 0xB69B30E7;
}  // namespace bh

// core/registry/GenericObjects
namespace bh {
inline constexpr uint32_t kPropertyObjectType = 0xae0dd6e8u;
inline constexpr uint32_t kContainerObjectType = 0xae0913c4u;
}  // namespace bh

// core/registry/IFactory
namespace bh {
// Property keys of a creation request.
inline constexpr uint32_t kTypeKey = 0x7c9ebd07u;   // "type"
inline constexpr uint32_t kClassKey = 0x0f3b5edbu;  // "class"
}  // namespace bh

// core/registry/ServiceRegistry
namespace bh::service {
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
// The site content index (web/site/pagedb/TagIndex).
inline constexpr uint32_t kPageDb = 0x14364a08u;  // "pagedb"
}  // namespace bh::service
