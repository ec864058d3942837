#include "onion/directory/DownloadShared.h"

#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"

namespace bh::download {

uint64_t NextOrder(IObj* list) {
  IProp* owner = CastTo<IProp>(list);
  if (owner == nullptr) return 0;
  const uint64_t n = owner->Get(Value(kOrderKey)).ToUInt64Or(0) + 1;
  owner->Set(Value(kOrderKey), Value(static_cast<unsigned long long>(n)));
  return n;
}

Value EndedStatusText(const Value& error, std::string_view idle) {
  if (error.IsInteger() && error.ToInt64Or(0) != 0) {
    return Value(NetErrorText(static_cast<NetErrorCode>(error.ToInt64Or(0))));
  }
  return Value(std::string(idle));
}

std::string Tooltip(std::string_view title, const std::string& location) {
  std::string text = std::string(title) + "\n" + FormatEndpoint(location);
  if (const std::string& country = CountryNameOfAddress(location); !country.empty()) text += "\n" + country;
  return text;
}

}  // namespace bh::download
