// Finding objects in the tree, matching property patterns, object-reference
// lists.
#include <gtest/gtest.h>

#include "core/object/IChildIndex.h"
#include "core/object/ObjectImpl.h"
#include "core/object/ObjectQueries.h"
#include "core/object/ObjectRefList.h"
#include "core/object/ObjectTree.h"
#include "core/registry/GenericObjects.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::Make;
using testing::NameOf;
using testing::StackOf;
using testing::TestLeaf;
using testing::TestNode;

const Value kName(ids::kName);

// A tree:  top ─ a ─ a1 (name "x")
//              ├ b (no IProp, children: b1 "x")
//              └ c "x"
class Tree : public ::testing::Test {
 protected:
  struct NoProps : ObjectImpl<ObjectImplRoot, IChildList> {
    // A container without IProp: only its list.
    Uncounted<TestNode> inner;
    void PushBack(InterfacePtr<IObj> c) override { static_cast<IChildList*>(&inner)->PushBack(std::move(c)); }
    void MoveRange(uint32_t, uint32_t, uint32_t) override {}
    void Reorder(const IndexList&, uint32_t) override {}
    ObjectList RemoveRange(uint32_t f, uint32_t n) override { return static_cast<IChildList*>(&inner)->RemoveRange(f, n); }
    ObjectList TakeAll() override { return static_cast<IChildList*>(&inner)->TakeAll(); }
    const ObjectList& Data() override { return static_cast<IChildList*>(&inner)->Data(); }
    IObj* GetChild(uint32_t i) override { return static_cast<IChildList*>(&inner)->GetChild(i); }
    int32_t Count() override { return static_cast<IChildList*>(&inner)->Count(); }
  };

  Tree() {
    a = Make<TestNode>("a", StackOf(top));
    a1 = Make<TestLeaf>("a1", StackOf(a));
    CastTo<IProp>(a1.Get())->Set(Value(1u), Value("x"));
    b = InterfacePtr<IObj>(static_cast<IChildList*>(new RefCounted<NoProps>()));
    CastTo<IChildList>(top.Get())->PushBack(b);
    b1 = Make<TestLeaf>("b1", StackOf(b));
    CastTo<IProp>(b1.Get())->Set(Value(1u), Value("x"));
    c = Make<TestLeaf>("c", StackOf(top));
    CastTo<IProp>(c.Get())->Set(Value(1u), Value("x"));
  }
  ~Tree() override {
    CastTo<ISetup>(a.Get())->Destroy(PropertyMap());
    CastTo<ISetup>(b1.Get())->Destroy(PropertyMap());
    CastTo<ISetup>(top.Get())->Destroy(PropertyMap());
  }
  IChildList* Top() { return CastTo<IChildList>(top.Get()); }

  InterfacePtr<IObj> top = Make<TestNode>("top");
  InterfacePtr<IObj> a, a1, b, b1, c;
};

TEST_F(Tree, FindChildByPropertySearchesDepthFirstChildBeforeItsChildren) {
  EXPECT_EQ(NameOf(FindChildByProperty(Top(), Value("x"), Value(1u))), "a1");
  CastTo<IProp>(a.Get())->Set(Value(1u), Value("x"));
  EXPECT_EQ(NameOf(FindChildByProperty(Top(), Value("x"), Value(1u))), "a");
  CastTo<IProp>(a.Get())->Set(Value(1u), Value());
  CastTo<IProp>(a1.Get())->Set(Value(1u), Value());
  // b has no IProp: not compared, but searched below.
  EXPECT_EQ(NameOf(FindChildByProperty(Top(), Value("x"), Value(1u))), "b1");
  EXPECT_EQ(FindChildByProperty(Top(), Value("y"), Value(1u)), nullptr);
  EXPECT_EQ(NameOf(FindDescendantByProperty(ObjRef<IObj>(top.Get()), Value("c"), kName).Get()), "c");
  EXPECT_FALSE(FindDescendantByProperty(ObjRef<IObj>(c.Get()), Value("c"), kName));  // no child list
  EXPECT_FALSE(FindDescendantByProperty(nullptr, Value("c"), kName));
}

TEST_F(Tree, FindChildByValueAndPath) {
  EXPECT_EQ(NameOf(FindChildByValue(Top(), Value("c"), kName)), "c");
  EXPECT_EQ(FindChildByValue(Top(), Value("a1"), kName), nullptr);  // direct children only
  IChildList* cursor = Top();
  EXPECT_EQ(NameOf(FindChildByPath(cursor, Value(ValueList{Value("a"), Value("a1")}), kName)), "a1");
  EXPECT_EQ(cursor, nullptr);  // a1 keeps no child list
  cursor = Top();
  EXPECT_EQ(FindChildByPath(cursor, Value(ValueList{}), kName), top.Get());
  EXPECT_EQ(FindChildByPath(cursor, Value(ValueList{Value("zz"), Value("a1")}), kName), nullptr);
  cursor = Top();
  EXPECT_EQ(NameOf(FindChildByPath(cursor, Value("a"), kName)), "a");
}

TEST_F(Tree, GetGrandOwnerClimbsTwoLevels) {
  IOwned* cursor = CastTo<IOwned>(a1.Get());
  EXPECT_EQ(GetGrandOwner(cursor).Get(), top.Get());
  EXPECT_EQ(cursor, CastTo<IOwned>(top.Get()));
  cursor = CastTo<IOwned>(a.Get());  // its owner has no owner
  EXPECT_FALSE(GetGrandOwner(cursor));
  EXPECT_EQ(cursor, nullptr);
  cursor = CastTo<IOwned>(top.Get());
  EXPECT_FALSE(GetGrandOwner(cursor));
  EXPECT_EQ(cursor, nullptr);
}

TEST(ObjectQueries, IndexedContainersAnswerFromTheirIndex) {
  class Indexed : public ObjectImpl<ContainerObjectBase, IChildIndex> {
   public:
    bool HasIndex(uint32_t key) override { return key == ids::kName; }
    ObjectList FindIndexed(const Value& value, uint32_t) override {
      ++lookups;
      return value == Value("hit") ? ObjectList{answer} : ObjectList{};
    }
    InterfacePtr<IObj> answer;
    int lookups = 0;
  };
  Uncounted<Indexed> container;
  container.answer = Make<TestLeaf>("indexed");
  IChildList* list = &container;
  EXPECT_EQ(NameOf(FindChildByValue(list, Value("hit"), Value(int64_t{ids::kName}))), "indexed");
  EXPECT_EQ(FindChildByValue(list, Value("miss"), kName), nullptr);
  EXPECT_EQ(container.lookups, 2);
  EXPECT_EQ(FindChildByValue(list, Value("hit"), Value(2u)), nullptr);  // not indexed: scanned
  EXPECT_EQ(container.lookups, 2);
}

TEST(ObjectQueries, PatternMatching) {
  Uncounted<PropertyObject> obj;
  IProp* prop = &obj;
  prop->Set(Value("name"), Value(int64_t{5}));
  prop->Set(Value("kind"), Value(2u));
  prop->Set(Value("count"), Value(int64_t{7}));
  const Value kNot(kNotMarker);
  const auto list = [](std::initializer_list<Value> items) { return Value(ValueList(items)); };
  const auto map = [](const Value& k, const Value& v) { return MakePropertyMap(k, v); };
  const PropertyMap none;
  struct Case {
    const char* what;
    PropertyMap pattern;
    bool matches;
  } cases[] = {
      {"not {name: 5}", map(kNot, Value(map(Value("name"), Value(5u)))), false},
      {"not {name: 6}", map(kNot, Value(map(Value("name"), Value(6u)))), true},
      {"kind in [1, 2]", map(Value("kind"), list({Value(1), Value(int64_t{2})})), true},
      {"kind not 3", map(Value("kind"), list({kNot, Value(3u)})), true},
      {"kind not 2", map(Value("kind"), list({kNot, Value(2u)})), false},
      {"kind in []", map(Value("kind"), list({})), false},
      {"kind in [not]", map(Value("kind"), list({kNot})), true},
      {"kind in [1, 2] not 2", map(Value("kind"), list({Value(1u), Value(2u), kNot, Value(2u)})), false},
      {"kind in [1] not 3", map(Value("kind"), list({Value(1u), kNot, Value(3u)})), false},
      {"count UInt32 7 vs Int64 7", map(Value("count"), Value(7u)), true},
      {"count Double 7.0", map(Value("count"), Value(7.0)), false},
      {"missing reads as Empty", map(Value("other"), Value()), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectMatchesProperties(obj.Identity(), c.pattern, false, none), c.matches) << c.what;
  }
  // An empty pattern answers the default, also for no object; a real one
  // answers false for no object.
  EXPECT_TRUE(ObjectMatchesProperties(nullptr, PropertyMap(), true, none));
  EXPECT_TRUE(ObjectMatchesProperties(obj.Identity(), Value(3u), true, none));  // not a Map: empty
  EXPECT_FALSE(ObjectMatchesProperties(nullptr, cases[1].pattern, true, none));
  // Overrides hide the object's value, inside nested `not` patterns too.
  const PropertyMap overrides = map(Value("name"), Value(6u));
  EXPECT_TRUE(ObjectMatchesProperties(obj.Identity(), cases[0].pattern, false, overrides));
  EXPECT_FALSE(ObjectMatchesProperties(obj.Identity(), cases[1].pattern, false, overrides));
  // A nested not-pattern also matches an object without the property.
  Uncounted<PropertyObject> bare;
  EXPECT_TRUE(ObjectMatchesProperties(bare.Identity(), cases[0].pattern, false, none));

  EXPECT_TRUE(PropertyMapHasKeyDeep(cases[0].pattern, Value("name")));
  EXPECT_FALSE(PropertyMapHasKeyDeep(cases[0].pattern, Value("kind")));
  EXPECT_FALSE(PropertyMapHasKeyDeep(cases[0].pattern, kNot));
}

TEST(ObjectRefList, AppendRemoveFindByIdentity) {
  InterfacePtr<IObj> a = Make<TestLeaf>("A");
  InterfacePtr<IObj> b = Make<TestLeaf>("B");
  InterfacePtr<IObj> c = Make<TestLeaf>("C");
  ObjectList list;
  list = AppendRef(std::move(list), a.Get());
  list = AppendRef(std::move(list), CastTo<IProp>(b.Get()));
  list = AppendRef(std::move(list), c.Get());
  list = AppendRef(std::move(list), CastTo<IOwned>(b.Get()));  // the same B through another face
  list = AppendRef(std::move(list), nullptr);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(testing::RefsOf<TestLeaf>(b.Get()), 3);
  EXPECT_EQ(FindRef(list.begin(), list.end(), CastTo<IKeyObs>(c.Get())) - list.begin(), 2);
  EXPECT_EQ(FindRef(list.begin(), list.begin(), a.Get()), list.begin());
  RemoveRef(list, CastTo<IProp>(b.Get()));
  EXPECT_EQ(testing::RefsOf<TestLeaf>(b.Get()), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(NameOf(list[0].Get()) + NameOf(list[1].Get()) + NameOf(list[2].Get()), "ACnull");
  RemoveRef(list, nullptr);
  EXPECT_EQ(list.size(), 2u);
  RemoveRef(list, b.Get());  // matches nothing
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace bh
