#include "core/lifetime/InterfacePtr.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "core/object/Value.h"
#include "tests/core/CountedProbe.h"

namespace bh {
namespace {

using test::IBar;
using test::IFoo;
using test::Probe;

struct IBaz : IObj {
  static constexpr InterfaceId kId = BH_ID("IBaz");
};

TEST(InterfacePtr, ConstructionCastsAndCountsOnce) {
  Probe obj;
  {
    InterfacePtr<IObj> p(obj.Bar());  // asked for IObj: the identity part
    EXPECT_EQ(p.Get(), obj.Identity());
    EXPECT_EQ(obj.count, 1);

    InterfacePtr<IBar> bar(p);
    EXPECT_EQ(bar.Get(), obj.Bar());
    EXPECT_EQ(obj.count, 2);

    InterfacePtr<IObj> copy(p);
    InterfacePtr<IObj> moved(std::move(copy));
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(obj.count, 3);
  }
  EXPECT_EQ(obj.count, 0);
  EXPECT_EQ(obj.zero_hits, 1);
}

TEST(InterfacePtr, UnansweredInterfaceGivesNullAndNoReference) {
  Probe obj;
  InterfacePtr<IObj> p(obj.Identity());
  obj.log.clear();
  InterfacePtr<IBaz> baz(p);
  EXPECT_FALSE(baz);
  InterfacePtr<IBaz> baz2(obj.Bar());
  EXPECT_FALSE(baz2);
  baz = InterfacePtr<IBaz>(obj.Identity());
  EXPECT_FALSE(baz);
  EXPECT_FALSE(p.Query<IBaz>());
  EXPECT_EQ(obj.log, "");
  EXPECT_EQ(obj.count, 1);  // the source keeps its reference
}

// A conversion that may give null is written as a query; one to a base
// interface cannot fail and stays implicit.
static_assert(std::is_convertible_v<InterfacePtr<IBar>, InterfacePtr<IObj>>);
static_assert(!std::is_convertible_v<InterfacePtr<IObj>, InterfacePtr<IBar>>);
static_assert(std::is_constructible_v<InterfacePtr<IBar>, InterfacePtr<IObj>>);
static_assert(!std::is_assignable_v<InterfacePtr<IBar>&, IObj*>);
static_assert(!std::is_assignable_v<InterfacePtr<IBar>&, InterfacePtr<IObj>>);
static_assert(std::is_assignable_v<InterfacePtr<IObj>&, IBar*>);

TEST(InterfacePtr, AQueryAsksTheObjectAndCountsOnlyWhatItHolds) {
  Probe obj;
  InterfacePtr<IObj> p(obj.Identity());
  InterfacePtr<IBar> bar = p.Query<IBar>();
  EXPECT_EQ(bar.Get(), obj.Bar());
  EXPECT_EQ(obj.count, 2);
  ObjRef<IBar> borrowed = p.Query<IBar>();
  EXPECT_EQ(borrowed.Get(), obj.Bar());
  EXPECT_FALSE(borrowed.Query<IBaz>());
  EXPECT_EQ(obj.count, 2);
  EXPECT_FALSE(InterfacePtr<IObj>().Query<IBar>());
}

TEST(InterfacePtr, AssigningTheHeldAddressChangesNoCount) {
  Probe obj;
  InterfacePtr<IObj> p(obj.Identity());
  InterfacePtr<IObj> same(p);
  obj.log.clear();
  p = obj.Identity();
  p = same;
  p = p;
  EXPECT_EQ(obj.log, "");
  EXPECT_EQ(obj.count, 2);
}

TEST(InterfacePtr, SameObjectThroughAnotherInterfaceIsAddedBeforeReleased) {
  Probe obj;
  InterfacePtr<IObj> p(obj.Identity());
  obj.log.clear();
  // A different address that yields the same IObj view: the new reference is
  // taken before the old one is dropped, so the count never reaches zero.
  p = obj.Bar();
  EXPECT_EQ(obj.log, "+-");
  InterfacePtr<IBar> bar(obj.Bar());
  obj.log.clear();
  p = bar;
  EXPECT_EQ(obj.log, "+-");
  EXPECT_EQ(obj.zero_hits, 0);
  EXPECT_EQ(obj.count, 2);
}

TEST(InterfacePtr, ReleasedObjectSeesTheNewValue) {
  Probe first;
  Probe second;
  InterfacePtr<IObj> p(first.Identity());
  IObj* seen = reinterpret_cast<IObj*>(1);
  first.on_zero = [&] { seen = p.Get(); };
  p = second.Bar();
  EXPECT_EQ(seen, second.Identity());
  EXPECT_EQ(first.zero_hits, 1);

  // Reset and move assignment store first as well.
  second.on_zero = [&] { seen = p.Get(); };
  p.Reset();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(second.zero_hits, 1);
}

TEST(InterfacePtr, MoveAssignmentPassesTheReference) {
  Probe a;
  Probe b;
  InterfacePtr<IObj> p(a.Identity());
  InterfacePtr<IObj> q(b.Identity());
  p = std::move(q);
  EXPECT_EQ(q.Get(), nullptr);
  EXPECT_EQ(p.Get(), b.Identity());
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(b.count, 1);
  p = std::move(p);
  EXPECT_EQ(b.count, 1);
}

TEST(InterfacePtr, AdoptAndDetachMoveOwnershipWithoutCounting) {
  Probe obj;
  obj.AddRef();
  obj.log.clear();
  InterfacePtr<IFoo> p = InterfacePtr<IFoo>::Adopt(&obj);
  IFoo* raw = p.Detach();
  EXPECT_EQ(raw, static_cast<IFoo*>(&obj));
  EXPECT_FALSE(p);
  EXPECT_EQ(obj.log, "");
  obj.Release();
}

TEST(InterfacePtr, EqualityIsObjectIdentity) {
  Probe a;
  Probe b;
  InterfacePtr<IObj> pa(a.Identity());
  InterfacePtr<IBar> pa_bar(a.Bar());
  InterfacePtr<IObj> pb(b.Identity());
  InterfacePtr<IObj> null1;
  InterfacePtr<IBar> null2;
  a.log.clear();
  EXPECT_TRUE(pa == pa_bar);
  EXPECT_TRUE(pa == a.Bar());
  EXPECT_TRUE(a.Bar() == pa);
  EXPECT_FALSE(pa == pb);
  EXPECT_TRUE(pa != pb);
  EXPECT_TRUE(null1 == null2);
  EXPECT_TRUE(null1 == nullptr);
  EXPECT_FALSE(pa == null1);
  EXPECT_TRUE(ObjRef<IBar>(a.Bar()) == pa);
  EXPECT_EQ(a.log, "");  // comparing takes no reference
}

TEST(InterfacePtr, FromValue) {
  Probe obj;
  Value held(obj.Bar());
  ASSERT_EQ(held.Type(), ValueType::Object);
  EXPECT_EQ(obj.count, 1);
  {
    InterfacePtr<IObj> p(held);
    EXPECT_EQ(p.Get(), obj.Identity());
    EXPECT_EQ(obj.count, 2);
    InterfacePtr<IBar> bar(held);
    EXPECT_EQ(bar.Get(), obj.Bar());
    EXPECT_EQ(obj.count, 3);
  }
  ObjRef<IBar> ref(held);
  EXPECT_EQ(ref.Get(), obj.Bar());
  ObjRef<IBaz> none(held);
  EXPECT_FALSE(none);
  EXPECT_EQ(obj.count, 1);

  for (const Value& other : {Value(), Value(5u), Value("x"), Value(static_cast<void*>(&obj)), Value(ValueList())}) {
    EXPECT_FALSE(InterfacePtr<IObj>(other)) << static_cast<int>(other.Type());
    EXPECT_FALSE(ObjRef<IObj>(other)) << static_cast<int>(other.Type());
  }
  EXPECT_EQ(obj.count, 1);
}

TEST(InterfacePtr, ObjectListCopiesCountEveryEntry) {
  Probe a;
  Probe b;
  ObjectList list;
  list.emplace_back(a.Identity());
  list.emplace_back(nullptr);
  list.emplace_back(b.Bar());
  {
    ObjectList copy = list;
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(b.count, 2);
  }
  EXPECT_EQ(a.count, 1);
  list.clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(b.count, 0);
}

}  // namespace
}  // namespace bh
