#pragma once
// The network components' tunables: declarations (kind, default, bounds,
// group) in one store, values in another, read back validated and mirrored
// into plain 32-bit variables that components read without a look-up.
// Main thread, except that bound variables may be read anywhere.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/object/HashName.h"
#include "core/object/Value.h"

namespace bh {

class Application;
struct IProp;

inline constexpr uint32_t kSettingInteger = BH_ID("integer");
inline constexpr uint32_t kSettingFloat = BH_ID("float");
inline constexpr uint32_t kSettingString = BH_ID("string");
inline constexpr uint64_t kSettingsRefreshNs = 26'000'000'000ull;

// Makes the two store objects (replacing earlier ones).
void CreateNetworkSettingsObjects();
// Drops both objects and every binding.
void DestroyNetworkSettingsObjects();
// The declarations (id -> seven-entry list) and the values; null before
// CreateNetworkSettingsObjects. No reference is added.
IProp* GetSettingsRegistry();
IProp* GetNetworkSettingsStore();

void BindSettingVariable(uint32_t id, uint32_t* variable);
// Declares one setting in the registry.
void DeclareNetworkSetting(uint32_t id, uint32_t kind, Value defaultValue, Value minimum, Value maximum,
                           std::string_view group);
// Declares an integer setting and binds its variable.
void DeclareBoundInteger(uint32_t id, uint32_t* variable, uint32_t defaultValue, uint32_t minimum, uint32_t maximum,
                         std::string_view group);

// The stored value checked against its declaration; Absent when the id has
// no valid declaration.
Value GetNetworkSetting(const Value& key);
void SetNetworkSetting(const Value& key, Value value);
// Writes every bound variable from GetNetworkSetting (0 when undeclared).
void RefreshBoundSettings();
// Replaces all values from "name = number" lines ("//" starts a comment).
void LoadNetworkSettingsText(std::string_view text);
// Every key of the value store but its "name".
void ForEachNetworkSetting(const std::function<void(const Value& key)>& visit);

// The start-up hooks (95 objects, 93 first refresh and the 26-second
// refresh task) and the loop-exit hook (7) that stops the refresh.
void InstallNetworkSettingsHooks(Application& app);
// The start-up hooks (94) of the components declared in this module.
void InstallNetworkSettingDeclarations(Application& app);
// The declarations themselves, for callers without hooks (the TLS
// time-outs are declared by DeclareTlsSettings in net/tls/TlsSession.h).
void DeclareResolverSettings();
void DeclareUdpSettings();

}  // namespace bh
