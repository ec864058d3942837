#include "core/object/ObjectQueries.h"

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IChildIndex.h"
#include "core/object/IProp.h"

namespace bh {
namespace {

bool IsNotMarker(const Value& v) { return v.IsInteger() && v == kNotMarker; }

// The low 32 bits of an integer key, else 0.
uint32_t IndexKeyOf(const Value& key) {
  switch (key.Type()) {
    case ValueType::UInt32:
      return key.AsUInt32();
    case ValueType::Int32:
      return static_cast<uint32_t>(key.AsInt32());
    case ValueType::UInt64:
      return static_cast<uint32_t>(key.AsUInt64());
    case ValueType::Int64:
      return static_cast<uint32_t>(key.AsInt64());
    default:
      return 0;
  }
}

bool ListRuleMatches(const ValueList& expected, const Value& actual) {
  if (expected.empty()) return false;
  bool sawAlternative = false;
  bool alternativeMatched = false;
  bool excluding = false;
  for (const Value& element : expected) {
    if (IsNotMarker(element)) {
      if (sawAlternative && !alternativeMatched) return false;
      excluding = true;
    } else if (excluding) {
      if (actual == element) return false;
    } else {
      sawAlternative = true;
      if (actual == element) alternativeMatched = true;
    }
  }
  return alternativeMatched || !sawAlternative;
}

}  // namespace

IObj* FindChildByValue(IChildList* container, const Value& value, const Value& key) {
  if (!container) return nullptr;
  if (IChildIndex* index = CastTo<IChildIndex>(container)) {
    const uint32_t indexKey = IndexKeyOf(key);
    if (index->HasIndex(indexKey)) {
      const ObjectList found = index->FindIndexed(value, indexKey);
      // The index's references go with `found`; the tree keeps the child.
      return found.empty() ? nullptr : IdentityOf(found.front().Get());
    }
  }
  for (const InterfacePtr<IObj>& child : container->Data()) {
    if (!child) continue;
    IProp* prop = CastTo<IProp>(child.Get());
    if (prop && prop->Get(key) == value) return IdentityOf(child.Get());
  }
  return nullptr;
}

IObj* FindChildByPath(IChildList*& container, const Value& valueOrPath, const Value& key) {
  if (valueOrPath.Type() != ValueType::List) return FindChildByValue(container, valueOrPath, key);
  IObj* found = IdentityOf(container);
  for (const Value& step : valueOrPath.GetList()) {
    if (!container) return nullptr;
    found = IdentityOf(FindChildByValue(container, step, key));
    if (!found) return nullptr;
    container = CastTo<IChildList>(found);
  }
  return found;
}

bool ObjectMatchesProperties(IObj* object, const Value& pattern, bool defaultResult, const PropertyMap& overrides) {
  return ObjectMatchesProperties(object, pattern.GetMap(), defaultResult, overrides);
}

bool ObjectMatchesProperties(IObj* object, const PropertyMap& pattern, bool defaultResult,
                             const PropertyMap& overrides) {
  if (pattern.empty()) return defaultResult;
  IProp* prop = CastTo<IProp>(object);
  if (!prop) return false;
  for (const auto& [key, expected] : pattern) {
    if (IsNotMarker(key)) {
      if (ObjectMatchesProperties(object, expected, false, overrides)) return false;
      continue;
    }
    const Value* overridden = overrides.Find(key);
    const Value actual = overridden ? *overridden : prop->Get(key);
    if (expected.Type() == ValueType::List) {
      if (!ListRuleMatches(expected.GetList(), actual)) return false;
    } else if (!(actual == expected)) {
      return false;
    }
  }
  return true;
}

bool PropertyMapHasKeyDeep(const PropertyMap& pattern, const Value& key) {
  for (const auto& [entryKey, value] : pattern) {
    if (IsNotMarker(entryKey)) {
      if (PropertyMapHasKeyDeep(value.GetMap(), key)) return true;
    } else if (entryKey == key) {
      return true;
    }
  }
  return false;
}

}  // namespace bh
