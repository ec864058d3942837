#include "onion/circuit/RelayRelation.h"

#include <algorithm>
#include <string>

#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "net/address/AddressGroupKey.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

struct RelayFacts {
  Value idhash;
  Value location4;
  Value location6;
  Value family;
};

RelayFacts FactsOfMap(const PropertyMap& map) {
  return {map.GetById(dirkey::kIdHash), map.GetById(dirkey::kLocation4), map.GetById(dirkey::kLocation6),
          map.GetById(dirkey::kFamily)};
}

RelayFacts FactsOfObject(IObj* object) {
  IProp* properties = CastTo<IProp>(object);
  if (properties == nullptr) return {};
  return {properties->Get(Value(dirkey::kIdHash)), properties->Get(Value(dirkey::kLocation4)),
          properties->Get(Value(dirkey::kLocation6)), properties->Get(Value(dirkey::kFamily))};
}

bool FamilyLists(const Value& family, const Value& idhash) {
  const StringList& members = family.GetStringList();
  const std::string& id = idhash.GetString();
  return std::find(members.begin(), members.end(), id) != members.end();
}

bool SameNetwork(const Value& mine, const Value& other) {
  return mine.IsTrue() && AddressGroupKey(other.GetString()) == AddressGroupKey(mine.GetString());
}

// `mine` decides by the presence of its values which comparisons are made.
bool Related(const RelayFacts& mine, const RelayFacts& other) {
  if (mine.idhash.IsTrue() && other.idhash.GetString() == mine.idhash.GetString()) return true;
  if (SameNetwork(mine.location4, other.location4)) return true;
  if (SameNetwork(mine.location6, other.location6)) return true;
  return FamilyLists(mine.family, other.idhash) && FamilyLists(other.family, mine.idhash);
}

}  // namespace

bool RelayConflictsWithHop(const PropertyMap& relay, IObj* hop) { return Related(FactsOfMap(relay), FactsOfObject(hop)); }

bool RelayConflictsWithEndpoint(const PropertyMap& endpoint, const PropertyMap& relay) {
  return Related(FactsOfMap(endpoint), FactsOfMap(relay));
}

}  // namespace bh
