// How the shared levels answer Cast, count through every face, and come apart.
#include <gtest/gtest.h>

#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/GenericObjects.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::EventLog;
using testing::Make;
using testing::RefsOf;
using testing::TestLeaf;
using testing::TestNode;

class ObjectLayers : public ::testing::Test {
 protected:
  ObjectLayers() { testing::gLog = &log; }
  ~ObjectLayers() override { testing::gLog = nullptr; }
  EventLog log;
};

const InterfaceId kContainerIds[] = {IKeyObs::kId, IObsProp::kId, IProp::kId, IObsCont::kId, IChildList::kId,
                                     IOwned::kId,  IMsg::kId,     ISetup::kId, IObj::kId};

TEST_F(ObjectLayers, ContainerAndPropertyObjectsAnswerExactlyTheirFaces) {
  Uncounted<ContainerObject> container;
  Uncounted<PropertyObject> leaf;
  for (InterfaceId id : kContainerIds) {
    EXPECT_NE(container.Cast(id), nullptr) << std::hex << id;
    const bool listFace = id == IObsCont::kId || id == IChildList::kId;
    EXPECT_EQ(leaf.Cast(id) != nullptr, !listFace) << std::hex << id;
  }
  EXPECT_EQ(container.Cast(IFactory::kId), nullptr);
  EXPECT_EQ(container.Cast(0), nullptr);
  // Every face leads to the one identity.
  IObj* identity = CastTo<IObj>(&container);
  for (InterfaceId id : kContainerIds) {
    EXPECT_EQ(CastTo<IObj>(static_cast<IObj*>(container.Cast(id))), identity) << std::hex << id;
  }
}

TEST_F(ObjectLayers, OneCountForEveryFaceAndCastAddsNone) {
  InterfacePtr<IObj> node = Make<TestNode>("N");
  IObj* id = node.Get();
  EXPECT_EQ(RefsOf<TestNode>(id), 1);
  IChildList* list = CastTo<IChildList>(id);
  IOwned* owned = CastTo<IOwned>(id);
  EXPECT_EQ(RefsOf<TestNode>(id), 1);  // Cast took nothing
  list->AddRef();
  owned->Release();
  EXPECT_EQ(RefsOf<TestNode>(id), 1);
  CastTo<IKeyObs>(id)->AddRef();
  EXPECT_EQ(RefsOf<TestNode>(id), 2);
  // The last reference dropped through IProp frees it exactly once.
  node.Reset();
  EXPECT_EQ(log.Joined(), "");
  CastTo<IProp>(id)->Release();
  EXPECT_EQ(log.Joined(), "free:N");
}

// While a base level is being destroyed, the object answers as that level.
struct ISpecial : IObj {
  static constexpr InterfaceId kId = HashName("ISpecial");
};
struct SeenInTeardown {
  bool special = true;
  bool prop = false;
  bool list = false;
};
class WatchingBase : public PropertyObjectBase {
 public:
  explicit WatchingBase(SeenInTeardown* seen) : seen_(seen) {}
  ~WatchingBase() override {
    seen_->special = Cast(ISpecial::kId) != nullptr;
    seen_->prop = Cast(IProp::kId) != nullptr;
    seen_->list = Cast(IChildList::kId) != nullptr;
  }

 private:
  SeenInTeardown* seen_;
};
class Special : public ObjectImpl<WatchingBase, ISpecial> {
 public:
  using ObjectImpl::ObjectImpl;
};

TEST_F(ObjectLayers, BaseDestructorSeesOnlyTheBaseFaces) {
  SeenInTeardown seen;
  auto* object = new RefCounted<Special>(&seen);
  EXPECT_NE(object->Cast(ISpecial::kId), nullptr);
  InterfacePtr<IObj> hold(object);
  hold.Reset();
  EXPECT_FALSE(seen.special);
  EXPECT_TRUE(seen.prop);
  EXPECT_FALSE(seen.list);
}

TEST_F(ObjectLayers, TeardownReleasesChildrenInOrderThenTheOwner) {
  InterfacePtr<IObj> owner = Make<TestNode>("O");
  InterfacePtr<IObj> x = Make<TestNode>("X");
  CastTo<IOwned>(x.Get())->SetOwner(owner.Get());
  {
    IChildList* list = CastTo<IChildList>(x.Get());
    for (const char* name : {"A", "B", "C"}) list->PushBack(Make<TestLeaf>(name));
    list->PushBack(nullptr);  // skipped
    list->MoveRange(3, 1, 1);
  }
  owner.Reset();  // X's link is the owner's last holder now
  EXPECT_EQ(log.Joined(), "");
  x.Reset();
  // X's own level first, then its children first to last, then the owner.
  EXPECT_EQ(log.Joined(), "free:X free:A free:B free:C free:O");
}

// A child whose owner is being destroyed drops its owner reference during
// that destruction: the release reaches the owner's no-op pair.
TEST_F(ObjectLayers, ChildReleasingItsDyingOwnerDoesNothing) {
  {
    Uncounted<TestNode> parent;
    CastTo<IProp>(&parent)->Set(Value(ids::kName), Value("P"));
    const ConstructionStack stack{InterfacePtr<IObj>(&parent)};
    for (const char* name : {"A", "B"}) Make<TestLeaf>(name, stack);  // held only by the list
    EXPECT_EQ(testing::ChildNames(parent.Identity()), "AB");
  }
  EXPECT_EQ(log.Joined(), "free:P free:A free:B");
}

TEST_F(ObjectLayers, DestructionCallsAndReleasesNoListener) {
  struct Watcher : ObjectImpl<ObjectImplRoot, IPropObs, IContObs> {
    int calls = 0;
    void OnPropertyChanged(const ObjRef<IObj>&, const Value&, const Value&, const Value&) override { ++calls; }
    void OnPushBack(IObj*) override { ++calls; }
    void OnMoveRange(uint32_t, uint32_t, uint32_t) override { ++calls; }
    void OnReorder(const IndexList&, uint32_t) override { ++calls; }
    void OnRemoveRange(uint32_t, const ObjectList&) override { ++calls; }
    void OnTakeAll(const ObjectList&) override { ++calls; }
  };
  Uncounted<Watcher> watcher;
  {
    InterfacePtr<IObj> node = Make<TestNode>("N");
    CastTo<IObsProp>(node.Get())->AddListener(&watcher);
    CastTo<IKeyObs>(node.Get())->AddKeyListener(Value(1u), &watcher);
    CastTo<IObsCont>(node.Get())->AddListener(&watcher);
    CastTo<IChildList>(node.Get())->PushBack(Make<TestLeaf>("L"));
    EXPECT_EQ(watcher.calls, 1);
  }
  EXPECT_EQ(watcher.calls, 1);
  EXPECT_EQ(log.Joined(), "free:N free:L");
}

}  // namespace
}  // namespace bh
