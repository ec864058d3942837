#include "files/stream/ObjectTreeStream.h"

#include <utility>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/object/ObjectTree.h"
#include "core/registry/IFactory.h"
#include "files/stream/IStrm.h"

namespace bh {
namespace {

constexpr uint32_t kNameKey = HashName("name");
// Deeper than any stored tree: a damaged or forged stream is refused here
// instead of recursing until the stack runs out.
constexpr size_t kMaxTreeDepth = 1000;

bool IsNotMarker(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return v.AsUInt32() == kNotMarker;
    case ValueType::Int32: return static_cast<uint32_t>(v.AsInt32()) == kNotMarker;
    case ValueType::UInt64: return v.AsUInt64() == kNotMarker;
    case ValueType::Int64: return v.AsInt64() == int64_t{kNotMarker};
    default: return false;
  }
}

// Tags 0 to 2 pass without a test inside maps and lists; at the top level
// the writers test only keys and values above tag 2.
bool StorableAbove2(const Value& v) { return static_cast<uint32_t>(v.Type()) <= 2 || IsStorable(v); }

void MergeOver(PropertyMap& base, const PropertyMap& overlay) {
  for (const auto& [key, value] : overlay) base.Set(key, value);
}

}  // namespace

bool SelectSavedProperty(IProp* props, const Value& saveProperties, const Value& key, const Value& value) {
  // An end marker in a header would end it early and tear the record.
  if (key.Type() == ValueType::End || value.Type() == ValueType::End) return false;
  if (!StorableAbove2(key) || !StorableAbove2(value)) return false;
  Value named;
  const ValueList* list = nullptr;
  if (saveProperties.Type() == ValueType::List) {
    list = &saveProperties.GetList();
  } else if (!saveProperties.IsEmpty() && props) {
    named = props->Get(saveProperties);
    if (named.Type() == ValueType::List) list = &named.GetList();
  }
  if (!list || list->empty()) return true;
  bool excluding = false;
  size_t included = 0;
  bool keyIncluded = false;
  for (const Value& element : *list) {
    if (IsNotMarker(element)) {
      if (!excluding && included > 0 && !keyIncluded) return false;
      excluding = true;
      continue;
    }
    if (excluding) {
      if (element == key) return false;
    } else {
      ++included;
      if (element == key) keyIncluded = true;
    }
  }
  return included == 0 || keyIncluded;
}

bool PassesTreeFilter(IObj* object, const Value& filter) {
  if (filter.Type() == ValueType::Map) return ObjectMatchesProperties(object, filter, true, PropertyMap());
  if (!filter.IsTrue()) return true;
  IProp* props = CastTo<IProp>(object);
  return props && props->GetRef(filter).IsTrue();
}

void WriteObjectHeader(ValueWriter& writer, IObj* object, uint32_t forEachFlags, const Value& saveProperties) {
  bool wrote = false;
  if (IProp* props = CastTo<IProp>(object)) {
    props->ForEach(forEachFlags, [&](const Value& key, const Value& value) {
      if (!SelectSavedProperty(props, saveProperties, key, value)) return;
      writer.WriteValue(key);
      writer.WriteValue(value);
      wrote = true;
    });
  }
  if (!wrote) writer.WriteValue(Value(ValueType::Absent));
  writer.WriteValue(Value(ValueType::End));
}

void WriteObjectTree(ValueWriter& writer, IObj* object, uint32_t forEachFlags, const TreeSelection& selection) {
  WriteObjectHeader(writer, object, forEachFlags, selection.saveProperties);
  IChildList* children = CastTo<IChildList>(object);
  if (children && PassesTreeFilter(object, selection.saveFilter)) {
    // A copy: the references keep the children alive while they are written.
    const ObjectList list = children->Data();
    for (const InterfacePtr<IObj>& child : list) {
      IObj* face = CastTo<IObj>(child.Get());
      if (!PassesTreeFilter(face, selection.childFilter)) continue;
      WriteObjectTree(writer, face, forEachFlags, selection);
    }
  }
  writer.WriteValue(Value(ValueType::End));
}

InterfacePtr<IObj> BuildObjectTree(IObj* target, ValueReader& reader, IFactory& factory,
                                   const ConstructionStack& stack, const ObjectTreeBuildOptions& options) {
  if (stack.size() > kMaxTreeDepth) throw IStrm::UnstreamableTypeException();
  // The properties up to the END; an END before the first key ends the
  // siblings (the exception goes to the caller).
  PropertyMap properties;
  bool first = true;
  for (;;) {
    Value key;
    try {
      key = reader.ReadValue();
    } catch (const IStrm::EndOfSequenceException&) {
      if (first) throw;
      break;
    }
    first = false;
    Value value;
    try {
      value = reader.ReadValue();
    } catch (const IStrm::EndOfSequenceException&) {
      break;  // a key without its value is dropped
    }
    if (key.IsAbsent()) continue;  // the placeholder of an empty header
    properties.try_emplace(std::move(key), std::move(value));
  }
  MergeOver(properties, options.topProperties);
  if (!options.elementProperties.empty()) {
    if (const Value* name = properties.FindById(kNameKey)) {
      MergeOver(properties, options.elementProperties.Get(*name).GetMap());
    }
  }
  if (options.propertyMapHook) properties = options.propertyMapHook(std::move(properties));

  InterfacePtr<IObj> object;
  PropertyMap remaining;
  if (target) {
    object = InterfacePtr<IObj>(target);
    if (IChildList* children = CastTo<IChildList>(target)) {
      for (InterfacePtr<IObj>& old : children->TakeAll()) {
        if (ISetup* setup = CastTo<ISetup>(old.Get())) setup->Destroy(PropertyMap());
      }
    }
    if (IProp* props = CastTo<IProp>(target)) {
      for (const auto& [key, value] : properties) props->Set(key, value);
    }
  } else {
    CreatedObject created = factory.Create(std::move(properties), stack);
    object = std::move(created.object);
    remaining = std::move(created.remaining);
  }

  // The children, with the new object open on top of the stack. Without an
  // object they are still read, so that the stream stays in step.
  ConstructionStack inner = stack;
  inner.push_back(object);
  const ObjectTreeBuildOptions childOptions{PropertyMap(), options.elementProperties, options.propertyMapHook,
                                            options.objectHook};
  try {
    for (;;) {
      try {
        BuildObjectTree(nullptr, reader, factory, inner, childOptions);
      } catch (const IStrm::EndOfSequenceException&) {
        break;
      }
    }
  } catch (...) {
    // A made object and its children hold each other: take the part built
    // so far down, or it would never be freed. A target keeps what it got.
    if (!target && object) DestroyObject(object.Get());
    throw;
  }
  if (!object) return object;
  if (!target) {
    if (ISetup* setup = CastTo<ISetup>(object.Get())) setup->Finish(std::move(remaining), stack);
  }
  if (options.objectHook) options.objectHook(object.Get());
  return object;
}

}  // namespace bh
