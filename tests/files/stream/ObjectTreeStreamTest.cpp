#include "files/stream/ObjectTreeStream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "files/stream/MemoryStream.h"

namespace bh {
namespace {

const Value kAbsent(ValueType::Absent);
const Value kEnd(ValueType::End);

std::string Seq(const std::vector<Value>& values) {
  MemoryStream stream;
  ValueWriter writer(stream);
  for (const Value& v : values) writer.WriteValue(v);
  return stream.Buffer();
}

InterfacePtr<IObj> Make(uint32_t type, PropertyMap properties, IObj* owner = nullptr) {
  properties.Set(Value(kTypeKey), Value(type));
  ConstructionStack stack;
  if (owner) stack.push_back(InterfacePtr<IObj>(owner));
  return CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), stack);
}

PropertyMap Props(std::initializer_list<std::pair<const char*, Value>> pairs) {
  PropertyMap map;
  for (const auto& [key, value] : pairs) map.Set(Value(key), value);
  return map;
}

std::string Tree(IObj* object, TreeSelection selection = {}) {
  MemoryStream stream;
  ValueWriter writer(stream);
  WriteObjectTree(writer, object, 0, selection);
  return stream.Buffer();
}

TEST(ObjectTreeStream, RecordsFollowTheGrammar) {
  const Value type(kTypeKey);
  const Value typeId(kPropertyObjectType);
  const Value containerId(kContainerObjectType);
  InterfacePtr<IObj> leaf = Make(kPropertyObjectType, Props({{"a", Value(1)}}));
  InterfacePtr<IObj> onlyCallable = Make(kPropertyObjectType, {});
  CastTo<IProp>(onlyCallable.Get())->Set(type, Value());  // no storable property left
  CastTo<IProp>(onlyCallable.Get())->Set(Value("f"), Value(ValueFunction([](Value v) { return v; })));
  InterfacePtr<IObj> parent = Make(kContainerObjectType, {});
  CastTo<IProp>(parent.Get())->Set(type, Value());
  InterfacePtr<IObj> child = Make(kPropertyObjectType, {}, parent.Get());
  CastTo<IProp>(child.Get())->Set(type, Value());
  struct Case {
    const char* what;
    IObj* object;
    TreeSelection selection;
    std::string expected;
  } cases[] = {
      {"null object", nullptr, {}, Seq({kAbsent, kEnd, kEnd})},
      {"properties, no child list", leaf.Get(), {}, Seq({type, typeId, Value("a"), Value(1), kEnd, kEnd})},
      {"only a callable", onlyCallable.Get(), {}, Seq({kAbsent, kEnd, kEnd})},
      {"one child without properties", parent.Get(), {}, Seq({kAbsent, kEnd, kAbsent, kEnd, kEnd, kEnd})},
      {"save filter false for the top", parent.Get(), {Value(), Value(), Value("missing")},
       Seq({kAbsent, kEnd, kEnd})},
      {"child filter drops the child", parent.Get(), {Value(), Value("missing"), Value()}, Seq({kAbsent, kEnd, kEnd})},
      {"all but the type", leaf.Get(), {Value(ValueList{Value(kNotMarker), type}), {}, {}},
       Seq({Value("a"), Value(1), kEnd, kEnd})},
  };
  for (const Case& c : cases) EXPECT_EQ(Tree(c.object, c.selection), c.expected) << c.what;
  DestroyObject(parent.Get());  // owner and child hold each other
}

TEST(ObjectTreeStream, SavePropertyListChoosesKeys) {
  const Value a("a"), b("b"), c("c"), no(kNotMarker);
  struct Case {
    ValueList list;
    std::vector<bool> expected;  // for a, b, c
  } cases[] = {
      {{}, {true, true, true}},
      {{a, b}, {true, true, false}},
      {{no, c}, {true, true, false}},
      {{a, no, c}, {true, false, false}},
      {{no}, {true, true, true}},
      {{Value(uint64_t{kNotMarker}), a}, {false, true, true}},
  };
  for (const Case& k : cases) {
    const Value keys[] = {a, b, c};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(SelectSavedProperty(nullptr, Value(k.list), keys[i], Value(1)), k.expected[i]) << i;
    }
  }
  // Not storable: skipped whatever the list says.
  EXPECT_TRUE(SelectSavedProperty(nullptr, Value(), a, Value(ValueType::Absent)));
  // An end marker would end the header early and tear the record.
  EXPECT_FALSE(SelectSavedProperty(nullptr, Value(), a, Value(ValueType::End)));
  EXPECT_FALSE(SelectSavedProperty(nullptr, Value(), Value(ValueType::End), Value(1)));
  EXPECT_FALSE(SelectSavedProperty(nullptr, Value(), a, Value(nullptr)));
  EXPECT_TRUE(SelectSavedProperty(nullptr, Value(), a, Value(ValueList{Value(ValueType::Absent), Value(1)})));
  // A list named by a property of the object.
  InterfacePtr<IObj> holder = Make(kPropertyObjectType, Props({{"keys", Value(ValueList{b})}}));
  EXPECT_FALSE(SelectSavedProperty(CastTo<IProp>(holder.Get()), Value("keys"), a, Value(1)));
  EXPECT_TRUE(SelectSavedProperty(CastTo<IProp>(holder.Get()), Value("keys"), b, Value(1)));
}

TEST(ObjectTreeStream, BuildReadsBackWhatWasWritten) {
  InterfacePtr<IObj> top = Make(kContainerObjectType, Props({{"name", Value(7u)}, {"x", Value("top")}}));
  InterfacePtr<IObj> first = Make(kContainerObjectType, Props({{"x", Value(1)}}), top.Get());
  Make(kPropertyObjectType, Props({{"x", Value(11)}}), first.Get());
  Make(kPropertyObjectType, Props({{"x", Value(2)}}), top.Get());
  const std::string bytes = Tree(top.Get()) + Seq({Value(9)});

  MemoryStream stream(bytes);
  ValueReader reader(stream);
  int hooked = 0;
  ObjectTreeBuildOptions options;
  options.topProperties = Props({{"x", Value("over")}});
  options.objectHook = [&](IObj*) { ++hooked; };
  InterfacePtr<IObj> built = BuildObjectTree(nullptr, reader, *ServiceRegistry::GetFactory(service::kRoot),
                                             ConstructionStack(), options);
  ASSERT_TRUE(built);
  EXPECT_EQ(hooked, 4);
  EXPECT_EQ(CastTo<IProp>(built.Get())->Get(Value("x")), Value("over"));
  IChildList* children = CastTo<IChildList>(built.Get());
  ASSERT_EQ(children->Count(), 2);
  EXPECT_EQ(CastTo<IProp>(children->GetChild(1))->Get(Value("x")), Value(2));
  IChildList* grand = CastTo<IChildList>(children->GetChild(0));
  ASSERT_EQ(grand->Count(), 1);
  EXPECT_EQ(CastTo<IProp>(grand->GetChild(0))->Get(Value("x")), Value(11));
  // The record ends where it should: the next value is still there.
  EXPECT_EQ(reader.ReadValue(), Value(9));

  // A target keeps its identity, loses its old children and takes the
  // record's properties and children.
  InterfacePtr<IObj> target = Make(kContainerObjectType, {});
  Make(kPropertyObjectType, Props({{"old", Value(1)}}), target.Get());
  MemoryStream again(bytes);
  ValueReader againReader(again);
  InterfacePtr<IObj> same = BuildObjectTree(target.Get(), againReader, *ServiceRegistry::GetFactory(service::kRoot),
                                            ConstructionStack(), {});
  EXPECT_EQ(same.Get(), target.Get());
  EXPECT_EQ(CastTo<IChildList>(target.Get())->Count(), 2);
  EXPECT_EQ(CastTo<IProp>(target.Get())->Get(Value("x")), Value("top"));
  for (IObj* tree : {top.Get(), built.Get(), target.Get()}) DestroyObject(tree);
}

TEST(ObjectTreeStream, BuildFailures) {
  IFactory& factory = *ServiceRegistry::GetFactory(service::kRoot);
  struct Case {
    const char* what;
    std::string bytes;
    bool endOfSequence;
  } cases[] = {
      {"END where the record begins", Seq({kEnd}), true},
      {"unknown class", Seq({Value(kTypeKey), Value(0x1234u), kEnd, kEnd}), false},
      {"stream ends inside the record", Seq({Value(kTypeKey)}), false},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    ValueReader reader(stream);
    if (c.endOfSequence) {
      EXPECT_THROW(BuildObjectTree(nullptr, reader, factory, {}, {}), IStrm::EndOfSequenceException) << c.what;
    } else {
      EXPECT_ANY_THROW(BuildObjectTree(nullptr, reader, factory, {}, {})) << c.what;
    }
  }
  // Nesting deeper than any stored tree is refused, not recursed into; what
  // was made on the way is taken down again (the leak check would tell).
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += Seq({Value(kTypeKey), Value(kContainerObjectType), kEnd});
  MemoryStream deepStream(deep);
  ValueReader deepReader(deepStream);
  EXPECT_THROW(BuildObjectTree(nullptr, deepReader, factory, {}, {}), IStrm::UnstreamableTypeException);
  // A child that fails after its parent was made.
  MemoryStream late(Seq({Value(kTypeKey), Value(kContainerObjectType), kEnd, Value(kTypeKey), Value(kContainerObjectType),
                         kEnd, Value(kTypeKey), Value(0x1234u), kEnd}));
  ValueReader lateReader(late);
  EXPECT_THROW(BuildObjectTree(nullptr, lateReader, factory, {}, {}), IFactory::UnknownObjTypeException);

  MemoryStream unknown(Seq({Value(kTypeKey), Value(0x1234u), kEnd, kEnd}));
  ValueReader unknownReader(unknown);
  EXPECT_THROW(BuildObjectTree(nullptr, unknownReader, factory, {}, {}), IFactory::UnknownObjTypeException);
}

}  // namespace
}  // namespace bh
