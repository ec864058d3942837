#include "net/upc/UpcSettings.h"

#include "net/settings/NetworkSettings.h"

namespace bh {

UpcSettings& GetUpcSettings() {
  static UpcSettings settings;
  return settings;
}

void DeclareUpcSettings() {
  UpcSettings& s = GetUpcSettings();
#define BH_UPC_SETTING(name, id, defaultValue, minimum, maximum) \
  DeclareBoundInteger(id, &s.name, defaultValue, minimum, maximum, "UPC");
#include "net/upc/UpcSettings.def"
#undef BH_UPC_SETTING
}

}  // namespace bh
