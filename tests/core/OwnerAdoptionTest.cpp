// Owner links, adoption into the tree, taking subtrees down.
#include <gtest/gtest.h>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectTree.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::ChildNames;
using testing::EventLog;
using testing::Make;
using testing::RefsOf;
using testing::StackOf;
using testing::TestLeaf;
using testing::TestNode;
using testing::TestWidget;

class OwnerAdoption : public ::testing::Test {
 protected:
  OwnerAdoption() { testing::gLog = &log; }
  ~OwnerAdoption() override { testing::gLog = nullptr; }

  // Takes a tree down from its top and drops the last reference.
  static void TearDown(InterfacePtr<IObj>& top) {
    CastTo<ISetup>(top.Get())->Destroy(PropertyMap());
    top.Reset();
  }
  static IOwned* Owned(const InterfacePtr<IObj>& p) { return CastTo<IOwned>(p.Get()); }

  EventLog log;
};

TEST_F(OwnerAdoption, EmptyStackKeepsNoOwnerAndHandsBackEveryProperty) {
  InterfacePtr<IObj> leaf = Make<TestLeaf>("L");
  PropertyMap props = MakePropertyMap(Value(1u), Value("a"), Value("s"), Value(2u));
  const PropertyMap result = Owned(leaf)->AdoptOwner(std::move(props), ConstructionStack());
  EXPECT_TRUE(props.empty());
  EXPECT_EQ(result, MakePropertyMap(Value(1u), Value("a"), Value("s"), Value(2u)));
  EXPECT_FALSE(Owned(leaf)->GetOwner());
}

TEST_F(OwnerAdoption, BothVariantsTakeTheOwnerOnlyTheSecondEnrols) {
  InterfacePtr<IObj> top = Make<TestNode>("T");
  ASSERT_EQ(RefsOf<TestNode>(top.Get()), 1);
  InterfacePtr<IObj> a = Make<TestLeaf>("A", StackOf(top));
  InterfacePtr<IObj> w = Make<TestWidget>("W", StackOf(top));
  InterfacePtr<IObj> b = Make<TestLeaf>("B", StackOf(top));
  EXPECT_EQ(Owned(a)->GetOwner().Get(), top.Get());
  EXPECT_EQ(Owned(w)->GetOwner().Get(), top.Get());
  EXPECT_EQ(RefsOf<TestNode>(top.Get()), 4);     // three owner links
  EXPECT_EQ(ChildNames(top.Get()), "AB");        // the widget is not a child
  EXPECT_EQ(RefsOf<TestLeaf>(a.Get()), 2);       // ours and the list's
  EXPECT_EQ(RefsOf<TestWidget>(w.Get()), 1);
  CastTo<ISetup>(w.Get())->Destroy(PropertyMap());
  TearDown(top);
  EXPECT_EQ(log.Joined(), "destroy:W destroy:T destroy:B destroy:A free:T");
}

// The stack's last entry is not a container, or is null: the object is never
// enrolled, and nothing dereferences the entry.
TEST_F(OwnerAdoption, LastEntryThatIsNoContainerOrNullIsNotEnrolledInto) {
  InterfacePtr<IObj> notContainer = Make<TestLeaf>("P");
  InterfacePtr<IObj> child = Make<TestLeaf>("C", StackOf(notContainer));
  EXPECT_EQ(Owned(child)->GetOwner().Get(), notContainer.Get());
  EXPECT_EQ(RefsOf<TestLeaf>(child.Get()), 1);

  // A null last entry clears the link that was there.
  const PropertyMap left = Owned(child)->AdoptOwner(PropertyMap(), ConstructionStack{nullptr});
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(Owned(child)->GetOwner());
  EXPECT_EQ(RefsOf<TestLeaf>(notContainer.Get()), 1);

  InterfacePtr<IObj> orphan = Make<TestNode>("N", ConstructionStack{InterfacePtr<IObj>(), nullptr});
  EXPECT_FALSE(Owned(orphan)->GetOwner());
}

TEST_F(OwnerAdoption, SetOwnerKeepsOneReferenceWhicheverFaceIsPassed) {
  InterfacePtr<IObj> owner = Make<TestNode>("O");
  InterfacePtr<IObj> other = Make<TestNode>("Q");
  InterfacePtr<IObj> leaf = Make<TestLeaf>("L");
  IOwned* owned = Owned(leaf);
  owned->SetOwner(CastTo<IProp>(owner.Get()));
  EXPECT_EQ(owned->GetOwner().Get(), owner.Get());  // stored as its IObj face
  EXPECT_EQ(RefsOf<TestNode>(owner.Get()), 2);
  owned->SetOwner(owner.Get());
  owned->SetOwner(CastTo<IChildList>(owner.Get()));
  EXPECT_EQ(RefsOf<TestNode>(owner.Get()), 2);
  (void)owned->GetOwner();
  EXPECT_EQ(RefsOf<TestNode>(owner.Get()), 2);
  owned->SetOwner(other.Get());
  EXPECT_EQ(RefsOf<TestNode>(owner.Get()), 1);
  EXPECT_EQ(RefsOf<TestNode>(other.Get()), 2);
  owned->SetOwner(nullptr);
  owned->SetOwner(nullptr);
  EXPECT_EQ(RefsOf<TestNode>(other.Get()), 1);
}

TEST_F(OwnerAdoption, ReleaseChildrenGoesLastChildFirstAndDepthFirst) {
  InterfacePtr<IObj> top = Make<TestNode>("T");
  Make<TestLeaf>("A", StackOf(top));
  InterfacePtr<IObj> b = Make<TestNode>("B", StackOf(top));
  Make<TestLeaf>("c", StackOf(b));
  Make<TestLeaf>("d", StackOf(b));
  Make<TestLeaf>("E", StackOf(top));
  b.Reset();
  Owned(top)->ReleaseChildren(PropertyMap());
  EXPECT_EQ(log.Joined(),
            "destroy:T destroy:E free:E destroy:B destroy:d free:d destroy:c free:c free:B destroy:A free:A");
  EXPECT_EQ(CastTo<IChildList>(top.Get())->Count(), 0);
  log.events.clear();
  Owned(top)->ReleaseChildren(PropertyMap());  // a second call finds nothing to do
  EXPECT_EQ(log.Joined(), "destroy:T");
}

TEST_F(OwnerAdoption, ChildSeesTheListWithoutItselfAndChildWithoutSetupIsOnlyRemoved) {
  struct Bare : ObjectImplRoot {};
  InterfacePtr<IObj> top = Make<TestNode>("T");
  IChildList* list = CastTo<IChildList>(top.Get());
  list->PushBack(InterfacePtr<IObj>(new RefCounted<Bare>()));
  struct Peek : testing::TestLeaf {
    void Destroy(PropertyMap properties) override {
      IObj* owner = CastTo<IOwned>(this)->GetOwner().Get();
      testing::gLog->events.push_back("sees:" + ChildNames(owner));
      TestLeaf::Destroy(std::move(properties));
    }
  };
  Make<Peek>("P", StackOf(top));
  Make<TestLeaf>("Z", StackOf(top));
  TearDown(top);
  EXPECT_EQ(log.Joined(), "destroy:T destroy:Z free:Z sees:? destroy:P free:P free:T");
}

TEST_F(OwnerAdoption, OwnerHeldOnlyByItsChildGoesAtTheEndOfTheChildsRelease) {
  InterfacePtr<IObj> top = Make<TestNode>("T");
  InterfacePtr<IObj> mid = Make<TestNode>("M", StackOf(top));
  Make<TestLeaf>("x", StackOf(mid));
  // Owner and child hold each other: dropping outside references frees nothing.
  top.Reset();
  EXPECT_EQ(log.Joined(), "");
  Owned(mid)->ReleaseChildren(PropertyMap());
  EXPECT_EQ(log.Joined(), "destroy:M destroy:x free:x free:T");
  EXPECT_FALSE(Owned(mid)->GetOwner());
  mid.Reset();
  EXPECT_EQ(log.events.back(), "free:M");
}

TEST_F(OwnerAdoption, DestroyObjectPaths) {
  InterfacePtr<IObj> top = Make<TestNode>("T");
  InterfacePtr<IObj> child = Make<TestLeaf>("C", StackOf(top));
  InterfacePtr<IObj> widget = Make<TestWidget>("W", StackOf(top));
  InterfacePtr<IObj> loner = Make<TestLeaf>("L");
  InterfacePtr<IObj> underLeaf = Make<TestLeaf>("U", StackOf(loner));

  DestroyObject(InterfacePtr<IObj>());
  DestroyObject(widget);  // its owner's list does not hold it: nothing
  EXPECT_EQ(log.Joined(), "");
  EXPECT_TRUE(Owned(widget)->GetOwner());

  DestroyObject(InterfacePtr<IProp>(child));  // any face will do
  EXPECT_EQ(log.Joined(), "destroy:C");
  EXPECT_EQ(ChildNames(top.Get()), "");
  EXPECT_FALSE(Owned(child)->GetOwner());
  EXPECT_EQ(RefsOf<TestLeaf>(child.Get()), 1);  // alive for its holder
  child.Reset();
  EXPECT_EQ(log.Joined(), "destroy:C free:C");

  log.events.clear();
  DestroyObject(underLeaf);  // owner without a child list: destroyed directly
  DestroyObject(loner);      // no owner: destroyed directly
  EXPECT_EQ(log.Joined(), "destroy:U destroy:L");
  EXPECT_FALSE(Owned(underLeaf)->GetOwner());

  CastTo<ISetup>(widget.Get())->Destroy(PropertyMap());
  TearDown(top);
}

}  // namespace
}  // namespace bh
