// The hop items that show a circuit's path.
#include "onion/circuit/CircuitHopItem.h"

#include <string>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {
namespace {

InterfacePtr<IObj> MakeItem(uint32_t type, IObj* parent, PropertyMap properties = PropertyMap()) {
  properties.SetById(dirkey::kType, Value(type));
  return CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                      ConstructionStack{InterfacePtr<IObj>(parent)});
}

Value Read(const InterfacePtr<IObj>& item, const char* key) { return CastTo<IProp>(item.Get())->Get(Value(HashName(key))); }

TEST(CircuitHopItemTest, RelayItemsShowTheirAddressAndStatus) {
  PropertyMap relay;
  relay.SetById(dirkey::kLocation4, Value(ParseAddress("192.0.2.7", 9001)));
  InterfacePtr<IObj> item = MakeItem(kCircuitRelayType, nullptr, relay);
  EXPECT_EQ(Read(item, "d_status").GetString(), "Stopped");  // no status yet
  for (const auto& [status, text] : {std::pair{0, "Stopped"}, {1, "Negotiating"}, {2, "Online"}, {5, "Online"}}) {
    CastTo<IProp>(item.Get())->Set(Value(BH_ID("status")), Value(int32_t{status}));
    EXPECT_EQ(Read(item, "d_status").GetString(), text);
    EXPECT_EQ(Read(item, "s_status").AsInt32(), status);
  }
  const Value nameValue = Read(item, "d_name");
  const ValueList& name = nameValue.GetList();
  ASSERT_EQ(name.size(), 2u);
  EXPECT_EQ(name[0].GetList().size(), 1u);
  EXPECT_EQ(name[1].GetString(), "192.0.2.7:9001");
  EXPECT_EQ(Read(item, "tt_name").GetString().substr(0, 14), "192.0.2.7:9001");
  EXPECT_EQ(Read(item, "s_name").GetString(), ParseAddress("192.0.2.7", 9001));
  CastTo<ISetup>(item.Get())->Destroy(PropertyMap());
}

// The guard item answers its link's names, and the link's state until the
// link is online; destroying it takes the rest of the chain with it.
TEST(CircuitHopItemTest, GuardItemMirrorsItsLinkAndTakesTheChainAlong) {
  PropertyMap linkProperties;
  linkProperties.SetById(dirkey::kDName, Value("guard relay"));
  linkProperties.SetById(BH_ID("d_status"), Value("Connecting"));
  InterfacePtr<IObj> link = ContainerObject::Create(std::move(linkProperties), ConstructionStack{});
  InterfacePtr<IObj> circuit = ContainerObject::Create(PropertyMap(), ConstructionStack{});
  PropertyMap guardProperties;
  guardProperties.SetById(BH_ID("subject"), Value(link.Get()));
  InterfacePtr<IObj> guard = MakeItem(kCircuitGuardType, circuit.Get(), guardProperties);
  InterfacePtr<IObj> middle = MakeItem(kCircuitRelayType, guard.Get());
  InterfacePtr<IObj> last = MakeItem(kCircuitEndpointType, middle.Get());
  EXPECT_TRUE(Read(guard, "subject").IsEmpty());
  EXPECT_EQ(Read(guard, "d_name").GetString(), "guard relay");
  EXPECT_EQ(Read(guard, "d_status").GetString(), "Connecting");
  EXPECT_EQ(Read(guard, "s_status").AsInt32(), 1);
  CastTo<IProp>(link.Get())->Set(Value(BH_ID("online")), Value(int32_t{1}));
  CastTo<IProp>(guard.Get())->Set(Value(BH_ID("status")), Value(int32_t{1}));
  EXPECT_EQ(Read(guard, "d_status").GetString(), "Negotiating circuit");
  CastTo<IProp>(guard.Get())->Set(Value(BH_ID("status")), Value(int32_t{2}));
  EXPECT_EQ(Read(guard, "d_status").GetString(), "Online");
  EXPECT_EQ(Read(guard, "s_status").AsInt32(), 2);

  CastTo<IChildList>(circuit.Get())->RemoveRange(0, 1);
  CastTo<ISetup>(guard.Get())->Destroy(PropertyMap());
  EXPECT_EQ(CastTo<IChildList>(guard.Get())->Count(), 0);
  EXPECT_EQ(CastTo<IChildList>(middle.Get())->Count(), 0);
  EXPECT_EQ(Read(guard, "d_status").GetString(), "Stopped");
  CastTo<ISetup>(circuit.Get())->Destroy(PropertyMap());
  CastTo<ISetup>(link.Get())->Destroy(PropertyMap());
}

}  // namespace
}  // namespace bh
