// Relatedness of relays: same identity, same network, mutual family.
#include "onion/circuit/RelayRelation.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"
#include "core/registry/GenericObjects.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {
namespace {

struct Relay {
  Relay(std::string id_, std::string v4_, std::string v6_ = {}, StringList family_ = {})
      : id(std::move(id_)), v4(std::move(v4_)), v6(std::move(v6_)), family(std::move(family_)) {}
  std::string id;
  std::string v4;
  std::string v6;
  StringList family;
};

PropertyMap MapOf(const Relay& relay) {
  PropertyMap map;
  if (!relay.id.empty()) map.SetById(dirkey::kIdHash, Value(relay.id));
  if (!relay.v4.empty()) map.SetById(dirkey::kLocation4, Value(ParseAddress(relay.v4, 9001)));
  if (!relay.v6.empty()) map.SetById(dirkey::kLocation6, Value(ParseAddress(relay.v6, 9001)));
  if (!relay.family.empty()) map.SetById(dirkey::kFamily, Value(relay.family));
  return map;
}

TEST(RelayRelationTest, IdentityNetworkAndMutualFamily) {
  const std::string a(20, 'a');
  const std::string b(20, 'b');
  struct Case {
    const char* what;
    Relay offered;
    Relay used;
    bool related;
  } cases[] = {
      {"same identity", {a, "192.0.2.1"}, {a, "198.51.100.1"}, true},
      {"same IPv4 /20", {a, "192.0.2.1"}, {b, "192.0.15.200"}, true},
      {"other IPv4 /20", {a, "192.0.2.1"}, {b, "192.0.16.1"}, false},
      {"same IPv6 /48", {a, "", "2001:db8:1::1"}, {b, "", "2001:db8:1:ff::2"}, true},
      {"other IPv6 /48", {a, "", "2001:db8:1::1"}, {b, "", "2001:db8:2::1"}, false},
      {"mutual family", {a, "192.0.2.1", "", {b}}, {b, "203.0.113.1", "", {a}}, true},
      {"family on one side", {a, "192.0.2.1", "", {b}}, {b, "203.0.113.1"}, false},
      // A guard hop item carries no identity: only the addresses can match.
      {"hop without identity, other net", {a, "192.0.2.1"}, {"", "203.0.113.1"}, false},
      {"hop without identity, same net", {a, "192.0.2.1"}, {"", "192.0.3.1"}, true},
  };
  for (const Case& c : cases) {
    InterfacePtr<IObj> hop = ContainerObject::Create(MapOf(c.used), ConstructionStack{});
    EXPECT_EQ(RelayConflictsWithHop(MapOf(c.offered), hop.Get()), c.related) << c.what;
    EXPECT_EQ(RelayConflictsWithEndpoint(MapOf(c.offered), MapOf(c.used)), c.related) << c.what;
    CastTo<ISetup>(hop.Get())->Destroy(PropertyMap());
  }
  // An endpoint with neither identity nor addresses is related to nothing.
  EXPECT_FALSE(RelayConflictsWithEndpoint(PropertyMap(), MapOf({a, "192.0.2.1"})));
  EXPECT_FALSE(RelayConflictsWithEndpoint(MapOf({"", "", "", {a}}), MapOf({a, "192.0.2.1"})));
}

}  // namespace
}  // namespace bh
