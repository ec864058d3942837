// The child list of tree objects: its operations, the checks on positions,
// and the announcements of the observable form.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/collections/ChildListOps.h"
#include "core/object/ObjectImpl.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::ChildNames;
using testing::EventLog;
using testing::Make;
using testing::NameOf;
using testing::RefsOf;
using testing::TestLeaf;
using testing::TestNode;

std::string Names(const ObjectList& list) {
  std::string names;
  for (const auto& e : list) names += e ? NameOf(e.Get()) : "0";
  return names;
}

std::string Indices(const IndexList& order) {
  std::string text;
  for (uint32_t i : order) text += std::to_string(i);
  return text;
}

// Records every announcement as text; a test may hook extra behaviour in.
class Recorder : public ObjectImpl<ObjectImplRoot, IContObs> {
 public:
  void OnPushBack(IObj* child) override { Note("push(" + (child ? NameOf(child) : "0") + ")"); }
  void OnMoveRange(uint32_t f, uint32_t c, uint32_t d) override {
    Note("move(" + std::to_string(f) + "," + std::to_string(c) + "," + std::to_string(d) + ")");
  }
  void OnReorder(const IndexList& order, uint32_t start) override {
    Note("reorder(" + Indices(order) + "," + std::to_string(start) + ")");
  }
  void OnRemoveRange(uint32_t first, const ObjectList& removed) override {
    Note("remove(" + std::to_string(first) + "," + Names(removed) + ")");
  }
  void OnTakeAll(const ObjectList& taken) override { Note("take(" + Names(taken) + ")"); }

  std::string Calls() const { return calls_; }
  std::function<void(const std::string&)> hook;

 private:
  void Note(const std::string& call) {
    calls_ += (calls_.empty() ? "" : " ") + call;
    if (hook) hook(call);
  }
  std::string calls_;
};

class ChildList : public ::testing::Test {
 protected:
  ChildList() {
    testing::gLog = &log;
    for (const char* name : {"A", "B", "C", "D"}) list()->PushBack(Make<TestLeaf>(name));
    CastTo<IObsCont>(node.Get())->AddListener(&recorder);
  }
  ~ChildList() override {
    CastTo<IObsCont>(node.Get())->RemoveListener(&recorder);
    node.Reset();
    testing::gLog = nullptr;
  }
  IChildList* list() { return CastTo<IChildList>(node.Get()); }
  std::string Order() { return ChildNames(node.Get()); }

  EventLog log;
  InterfacePtr<IObj> node = Make<TestNode>("N");
  Uncounted<Recorder> recorder;
};

TEST_F(ChildList, MoveRangeTable) {
  struct Case {
    uint32_t first, count, dest;
    const char* after;
  } cases[] = {
      {0, 1, 4, "BCDA"}, {3, 1, 0, "DABC"}, {1, 2, 0, "BCAD"}, {0, 2, 3, "CABD"},
      {0, 1, 3, "BCAD"}, {2, 2, 0, "CDAB"}, {1, 2, 2, "ABCD"}, {1, 2, 3, "ABCD"},
  };
  for (const Case& c : cases) {
    list()->MoveRange(c.first, c.count, c.dest);
    EXPECT_EQ(Order(), c.after) << c.first << "," << c.count << "," << c.dest;
    // Back to A, B, C, D for the next case.
    IndexList back;
    const std::string now = Order();
    for (char ch : std::string("ABCD")) back.push_back(static_cast<uint32_t>(now.find(ch)));
    list()->Reorder(back, 0);
    ASSERT_EQ(Order(), "ABCD");
  }
  // A block that stays where it is still announces the call.
  EXPECT_NE(recorder.Calls().find("move(1,2,2)"), std::string::npos);
  for (const auto& child : list()->Data()) EXPECT_EQ(RefsOf<TestLeaf>(child.Get()), 1);
}

TEST_F(ChildList, ReorderTable) {
  struct Case {
    IndexList order;
    uint32_t start;
    const char* after;
  } cases[] = {
      {{1, 0}, 0, "BACD"},       {{2, 0, 1}, 1, "ADBC"}, {{1, 0}, 2, "ABDC"},
      {{3, 0, 1, 2}, 0, "DABC"}, {{}, 0, "ABCD"},        {{0}, 4, "ABCD"},
  };
  for (const Case& c : cases) {
    InterfacePtr<IObj> fresh = Make<TestNode>("F");
    IChildList* l = CastTo<IChildList>(fresh.Get());
    for (const auto& child : list()->Data()) l->PushBack(child);
    l->Reorder(c.order, c.start);
    EXPECT_EQ(ChildNames(fresh.Get()), c.after) << Indices(c.order) << " at " << c.start;
    l->TakeAll();
  }
  // References move with the children: none gained, none lost.
  for (const auto& child : list()->Data()) EXPECT_EQ(RefsOf<TestLeaf>(child.Get()), 1);
}

TEST_F(ChildList, RefusedPositionsChangeAndAnnounceNothing) {
  list()->MoveRange(3, 2, 0);           // block past the end
  list()->MoveRange(0, 1, 5);           // destination past the end
  list()->MoveRange(0xFFFFFFFF, 2, 0);  // wraps around in 32 bits
  list()->Reorder({1, 1}, 0);           // not a permutation: would lose a child
  list()->Reorder({0, 2}, 0);           // index outside the run
  list()->Reorder({0, 1, 2}, 2);        // run past the end
  EXPECT_TRUE(list()->RemoveRange(3, 2).empty());
  EXPECT_TRUE(list()->RemoveRange(0xFFFFFFFF, 2).empty());
  EXPECT_EQ(Order(), "ABCD");
  EXPECT_EQ(recorder.Calls(), "");
  for (const auto& child : list()->Data()) EXPECT_EQ(RefsOf<TestLeaf>(child.Get()), 1);
}

TEST_F(ChildList, AnnouncementsFollowTheChange) {
  list()->Reorder({2, 0, 1}, 1);
  list()->Reorder({0}, 4);  // changes nothing, still announced
  ObjectList removed = list()->RemoveRange(1, 2);
  EXPECT_EQ(Names(removed), "DB");
  EXPECT_EQ(Order(), "AC");
  EXPECT_EQ(RefsOf<TestLeaf>(removed[0].Get()), 1);  // only the returned vector holds it
  removed.clear();
  EXPECT_EQ(log.Joined(), "free:D free:B");
  EXPECT_TRUE(list()->RemoveRange(0, 0).empty());
  list()->PushBack(nullptr);
  EXPECT_EQ(list()->Count(), 3);
  ObjectList taken = list()->TakeAll();
  EXPECT_EQ(list()->Count(), 0);
  EXPECT_TRUE(list()->TakeAll().empty());
  EXPECT_EQ(recorder.Calls(),
            "reorder(201,1) reorder(0,4) remove(1,DB) remove(0,) push(0) take(AC0) take()");
  EXPECT_EQ(Names(taken), "AC0");
}

TEST_F(ChildList, GetChildAnswersNullOutOfRangeAndForNullEntries) {
  list()->PushBack(nullptr);
  EXPECT_EQ(NameOf(list()->GetChild(0)), "A");
  EXPECT_EQ(list()->GetChild(4), nullptr);
  EXPECT_EQ(list()->GetChild(5), nullptr);
  EXPECT_EQ(list()->GetChild(0xFFFFFFFF), nullptr);
  EXPECT_EQ(list()->Count(), 5);
}

TEST_F(ChildList, ListenerRemovingTheNewChildIsAnnouncedFirst) {
  Uncounted<Recorder> second;
  CastTo<IObsCont>(node.Get())->AddListener(&second);
  Recorder* first = &recorder < &second ? static_cast<Recorder*>(&recorder) : &second;
  Recorder* later = first == &recorder ? static_cast<Recorder*>(&second) : &recorder;
  first->hook = [&](const std::string& call) {
    if (call == "push(E)") list()->RemoveRange(static_cast<uint32_t>(list()->Count() - 1), 1);
  };
  list()->PushBack(Make<TestLeaf>("E"));
  EXPECT_EQ(first->Calls(), "push(E) remove(4,E)");
  EXPECT_EQ(later->Calls(), "remove(4,E) push(E)");  // the removal reached it first
  EXPECT_EQ(log.Joined(), "free:E");  // alive through the announcement, freed after
  CastTo<IObsCont>(node.Get())->RemoveListener(&second);
}

TEST_F(ChildList, ThrowingListenerLeavesTheChangeMadeAndTheListUsable) {
  recorder.hook = [](const std::string& call) {
    if (call.rfind("remove", 0) == 0) throw std::runtime_error("listener");
  };
  EXPECT_THROW(list()->RemoveRange(0, 2), std::runtime_error);
  EXPECT_EQ(Order(), "CD");
  EXPECT_EQ(log.Joined(), "free:A free:B");  // released as the exception left
  recorder.hook = nullptr;
  list()->MoveRange(0, 1, 2);
  EXPECT_EQ(Order(), "DC");
  EXPECT_EQ(recorder.Calls(), "remove(0,AB) move(0,1,2)");
}

TEST(ChildListOps, CopyRefVectorAddsOneReferencePerEntry) {
  InterfacePtr<IObj> a = Make<TestLeaf>("a");
  ObjectList source{a, nullptr, a};
  ObjectList copy = CopyRefVector(source.begin(), source.end());
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.capacity(), 3u);
  EXPECT_EQ(copy[1], nullptr);
  EXPECT_EQ(RefsOf<TestLeaf>(a.Get()), 5);
  EXPECT_EQ(CopyRefVector(source.begin(), source.begin()).capacity(), 0u);
}

TEST(ChildListOps, PermuteByIndicesChecksItsOrder) {
  ObjectList v;
  for (const char* name : {"a", "b", "c", "d"}) v.push_back(Make<TestLeaf>(name));
  EXPECT_TRUE(PermuteByIndices(v, {1, 0}, 2));
  EXPECT_EQ(Names(v), "abdc");
  EXPECT_TRUE(PermuteByIndices(v, {3, 0, 1, 2}, 0));
  EXPECT_EQ(Names(v), "cabd");
  EXPECT_TRUE(PermuteByIndices(v, {}, 1));
  EXPECT_TRUE(PermuteByIndices(v, {5}, 4));  // start at the end: nothing to do
  EXPECT_FALSE(PermuteByIndices(v, {0, 0}, 0));
  EXPECT_FALSE(PermuteByIndices(v, {1}, 3));
  EXPECT_EQ(Names(v), "cabd");
  for (const auto& e : v) EXPECT_EQ(RefsOf<TestLeaf>(e.Get()), 1);
}

TEST(ChildListOps, DestroyAllChildrenFollowsEntriesAddedDuringTeardown) {
  EventLog log;
  testing::gLog = &log;
  {
    InterfacePtr<IObj> top = Make<TestNode>("T");
    IChildList* list = CastTo<IChildList>(top.Get());
    struct Spawner : TestLeaf {
      void Destroy(PropertyMap properties) override {
        IObj* owner = CastTo<IOwned>(this)->GetOwner().Get();
        CastTo<IChildList>(owner)->PushBack(Make<TestLeaf>("late"));
        TestLeaf::Destroy(std::move(properties));
      }
    };
    Make<TestLeaf>("a", testing::StackOf(top));
    Make<Spawner>("s", testing::StackOf(top));
    DestroyAllChildren(list);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(CastTo<IOwned>(top.Get())->GetOwner() == nullptr);
  }
  EXPECT_EQ(log.Joined(), "destroy:s free:s destroy:late free:late destroy:a free:a free:T");
  testing::gLog = nullptr;
}

}  // namespace
}  // namespace bh
