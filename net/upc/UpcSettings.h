#pragma once
// The transport's tunables, settings of the group "UPC". Each one is a plain
// variable bound to its setting: the registry's refresh writes it, readers
// take it at each use (nothing caches a value). Tests may write the fields.
#include <cstdint>

namespace bh {

struct UpcSettings {
#define BH_UPC_SETTING(name, id, defaultValue, minimum, maximum) uint32_t name = defaultValue;
#include "net/upc/UpcSettings.def"
#undef BH_UPC_SETTING
};

UpcSettings& GetUpcSettings();

// Declares every setting and binds its variable (start-up hook of order 94).
void DeclareUpcSettings();

}  // namespace bh
