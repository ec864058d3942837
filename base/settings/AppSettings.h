#pragma once
// The application's settings as the lower modules see them: one process-wide
// map of stored values by 32-bit setting id, one of schema entries by the
// same id, and per-id change observers.
//
// This is where the application's settings store connects: once it exists it
// keeps the stored values and the schema itself, and these operations reach
// it instead of the maps here. Until then the maps live here, in memory, so
// that modules can declare, read and watch their settings.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/object/HashName.h"
#include "core/object/Value.h"

namespace bh {

// Kind ids of a schema entry.
inline constexpr uint32_t kSettingKindInteger = HashName("integer");
inline constexpr uint32_t kSettingKindString = HashName("string");

// Schema entries are lists of seven Values: kind id, default, minimum,
// maximum (for strings the length bounds), display name, description (or a
// list: the text followed by (stored value, label) pairs), group.
enum SettingSchemaField : size_t {
  kSchemaKind = 0,
  kSchemaDefault,
  kSchemaMinimum,
  kSchemaMaximum,
  kSchemaDisplayName,
  kSchemaDescription,
  kSchemaGroup,
  kSchemaFieldCount
};

// Stores (or replaces) the schema entry of `id`.
void DeclareSetting(uint32_t id, Value entry);
// The schema entry of `id`, or Empty.
Value GetSettingSchemaEntry(uint32_t id);

// The stored value checked against the schema entry: an integer setting gives
// the stored integer clamped to the entry's bounds (as Int32), or the default
// when unset or stored with a non-integer kind; a string setting gives the
// stored string cut to the maximum length, or the default when unset, not a
// string or shorter than the minimum. Without an entry: the stored value as
// it is (Empty when unset).
Value GetSetting(uint32_t id);
// That check on its own: `stored` (null when unset) against `schemaEntry`.
Value CheckSetting(const Value& schemaEntry, const Value* stored);

// Stores `value` under `id` (Empty removes it) and, when that changed the
// stored value, tells every observer of `id`.
void StoreSetting(uint32_t id, Value value);

// Calls `onChange` after each change of one of `ids`. Returns the function
// that ends the subscription; after it has run `onChange` is never called.
std::function<void()> WatchSettings(const std::vector<uint32_t>& ids, std::function<void()> onChange);

}  // namespace bh
