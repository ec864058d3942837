#include "core/lifetime/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectImpl.h"

namespace bh {
namespace {

struct IFoo : IObj {
  static constexpr InterfaceId kId = HashName("IFoo");
  virtual int Foo() = 0;
};
struct IBar : IObj {
  static constexpr InterfaceId kId = HashName("IBar");
  virtual int Bar() = 0;
};

// Records its destruction and what a reference taken and dropped on itself
// during teardown did.
class Probe : public ObjectImpl<ObjectImplRoot, IFoo, IBar> {
 public:
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  ~Probe() override {
    // The complete class is gone: this reaches the levels' no-op pair.
    IObj* self = Identity();
    self->AddRef();
    self->Release();
    self->Release();
    static_cast<IFoo*>(this)->Release();
    liveAtTeardown_ = GetLiveObjectCount();
    ++*destroyed_;
  }
  int Foo() override { return 1; }
  int Bar() override { return 2; }
  static inline uint64_t liveAtTeardown_ = 0;

 private:
  int* destroyed_;
};

TEST(RefCounted, CountStartsAtZeroAndLastReleaseDestroysOnce) {
  int destroyed = 0;
  const uint64_t before = GetLiveObjectCount();
  auto* obj = new RefCounted<Probe>(&destroyed);
  EXPECT_EQ(obj->DebugRefCount(), 0);
  EXPECT_EQ(GetLiveObjectCount(), before + 1);

  IObj* id = CastTo<IObj>(static_cast<IFoo*>(obj));
  id->AddRef();
  EXPECT_EQ(obj->DebugRefCount(), 1);
  // Through one interface up, through another down: one count for all.
  CastTo<IFoo>(id)->AddRef();
  CastTo<IBar>(id)->AddRef();
  EXPECT_EQ(obj->DebugRefCount(), 3);
  CastTo<IBar>(id)->Release();
  CastTo<IFoo>(id)->Release();
  EXPECT_EQ(obj->DebugRefCount(), 1);
  EXPECT_EQ(destroyed, 0);

  CastTo<IBar>(id)->Release();  // the last one, through a different face
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(GetLiveObjectCount(), before);
  // The live count had already dropped when the class's own teardown ran.
  EXPECT_EQ(Probe::liveAtTeardown_, before);
}

TEST(RefCounted, CastAnswersEachFaceAndAddsNoReference) {
  int destroyed = 0;
  auto* obj = new RefCounted<Probe>(&destroyed);
  obj->AddRef();
  IFoo* foo = static_cast<IFoo*>(obj);
  IBar* bar = CastTo<IBar>(foo);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(CastTo<IObj>(foo), CastTo<IObj>(bar));  // one identity from every face
  EXPECT_EQ(CastTo<IObj>(foo), obj->Identity());
  EXPECT_EQ(foo->Cast(HashName("INope")), nullptr);
  EXPECT_EQ(obj->DebugRefCount(), 1);
  obj->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, RootAloneAnswersOnlyIObj) {
  struct RootOnly : ObjectImplRoot {};
  Uncounted<RootOnly> root;
  EXPECT_EQ(root.Cast(IObj::kId), static_cast<void*>(static_cast<IObj*>(&root)));
  EXPECT_EQ(root.Cast(IFoo::kId), nullptr);
}

TEST(RefCounted, UncountedObjectsIgnoreReferences) {
  int destroyed = 0;
  const uint64_t before = GetLiveObjectCount();
  {
    Uncounted<Probe> fixed(&destroyed);
    EXPECT_EQ(GetLiveObjectCount(), before);
    for (int i = 0; i < 3; ++i) fixed.Release();
    fixed.AddRef();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);  // its scope ended it, nothing else
}

struct Throws : ObjectImplRoot {
  Throws() { throw 7; }
};

TEST(RefCounted, FailedConstructionIsNotCounted) {
  const uint64_t before = GetLiveObjectCount();
  EXPECT_THROW(new RefCounted<Throws>(), int);
  EXPECT_EQ(GetLiveObjectCount(), before);
}

// Two threads each holding one of the last two references release them at the
// same moment: exactly one of them destroys the object.
TEST(RefCounted, ConcurrentLastReleasesDestroyOnce) {
  constexpr int kRounds = 2000;
  std::atomic<int> destroyedTotal{0};
  struct Shared : ObjectImplRoot {
    explicit Shared(std::atomic<int>* d) : destroyed(d) {}
    ~Shared() override { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
    int payload = 0;
  };
  std::vector<RefCounted<Shared>*> objects(kRounds);
  for (auto& o : objects) {
    o = new RefCounted<Shared>(&destroyedTotal);
    o->AddRef();
    o->AddRef();
  }
  std::barrier sync(2);
  auto worker = [&](int side) {
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();
      if (side == 0) objects[i]->payload = i;  // a write the destroying thread must see
      objects[i]->Release();
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(destroyedTotal.load(), kRounds);
}

}  // namespace
}  // namespace bh
