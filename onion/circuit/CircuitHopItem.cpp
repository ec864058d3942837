#include "onion/circuit/CircuitHopItem.h"

#include <string>
#include <utility>

#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr uint32_t kHopStatusKey = BH_ID("status");
constexpr uint32_t kHopSubjectKey = BH_ID("subject");

const ClassRegistration kGuardItemRegistration(service::kTor, kCircuitGuardType, MakeObject<CircuitGuardItem>);
const ClassRegistration kRelayItemRegistration(service::kTor, kCircuitRelayType, MakeObject<CircuitRelayItem>);
const ClassRegistration kEndpointItemRegistration(service::kTor, kCircuitEndpointType, MakeObject<CircuitRelayItem>);

}  // namespace

Value CircuitRelayItem::Get(const Value& key) {
  const uint32_t id = key.AsUInt32();
  const Value& status = GetRef(Value(kHopStatusKey));
  switch (id) {
    case dirkey::kSName: return ObjectImpl::Get(Value(dirkey::kLocation4));
    case BH_ID("s_status"): return status;
    case BH_ID("d_status"): {
      if (!status.IsInteger()) return Value("Stopped");
      const int64_t level = status.ToInt64Or(0);
      return Value(level == 0 ? "Stopped" : level == 1 ? "Negotiating" : "Online");
    }
    case dirkey::kDName: {
      const std::string& location = GetRef(Value(dirkey::kLocation4)).GetString();
      return Value(ValueList{Value(ValueList{Value(CountryCodeOfAddress(location))}), Value(FormatEndpoint(location))});
    }
    case BH_ID("tt_name"): {
      const std::string& location = GetRef(Value(dirkey::kLocation4)).GetString();
      std::string text = FormatEndpoint(location);
      const std::string& country = CountryNameOfAddress(location);
      if (!country.empty()) text += "\n" + country;
      return Value(std::move(text));
    }
    default: return ObjectImpl::Get(key);
  }
}

PropertyMap CircuitGuardItem::Setup(PropertyMap properties, const ConstructionStack& stack) {
  const Value subject = properties.Take(Value(kHopSubjectKey));
  subject_ = InterfacePtr<IObj>(subject.AsObj());
  return SetupFromProperties(properties, stack);
}

void CircuitGuardItem::Destroy(PropertyMap properties) {
  subject_ = nullptr;
  ObjectImpl::Destroy(std::move(properties));
}

Value CircuitGuardItem::Get(const Value& key) {
  const uint32_t id = key.AsUInt32();
  IProp* subject = CastTo<IProp>(subject_.Get());
  const bool display = id == dirkey::kSName || id == dirkey::kDName || id == BH_ID("tt_name");
  const bool status = id == BH_ID("d_status") || id == BH_ID("s_status");
  if (!display && !status) return ObjectImpl::Get(key);
  if (subject == nullptr) return status ? Value(id == BH_ID("s_status") ? Value(int32_t{0}) : Value("Stopped")) : Value();
  if (display) return subject->Get(key);
  // Over a link that is online the item tells its own hop's progress; before
  // that, the link's own state.
  if (subject->Get(Value(BH_ID("online"))).IsTrue()) {
    const bool done = GetRef(Value(kHopStatusKey)).ToInt64Or(0) >= 2;
    if (id == BH_ID("s_status")) return Value(int32_t{done ? 2 : 1});
    return Value(done ? "Online" : "Negotiating circuit");
  }
  return id == BH_ID("s_status") ? Value(int32_t{1}) : subject->Get(Value(BH_ID("d_status")));
}

}  // namespace bh
