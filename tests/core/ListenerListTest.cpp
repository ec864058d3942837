#include "core/collections/ListenerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bh {
namespace {

// Listeners live in one array, so their addresses ascend with the index.
struct Listener {
  char name = '?';
  std::function<void(Listener*)> onCall;
};

struct Harness {
  Harness() {
    for (int i = 0; i < 5; ++i) l[i].name = static_cast<char>('A' + i);
  }
  void Notify() {
    list.NotifyAll([this](Listener* x) {
      calls += x->name;
      if (x->onCall) x->onCall(x);
    });
  }
  Listener l[5];
  ListenerList<Listener> list;
  std::string calls;
};

class ListenerListTest : public ::testing::Test, protected Harness {};

TEST_F(ListenerListTest, CallsInAddressOrderOncePerListener) {
  list.AddListener(&l[2]);
  list.AddListener(&l[0]);
  list.AddListener(&l[1]);
  list.AddListener(&l[0]);  // twice: still once
  Notify();
  EXPECT_EQ(calls, "ABC");
  list.RemoveListener(&l[0]);
  EXPECT_FALSE(list.Contains(&l[0]));
  calls.clear();
  Notify();
  EXPECT_EQ(calls, "BC");
}

TEST_F(ListenerListTest, EmptySetCallsNothingAndRecordsNoWalk) {
  size_t walks = 99;
  list.NotifyAll([&](Listener*) { walks = list.ActiveWalks(); });
  EXPECT_EQ(walks, 99u);
  EXPECT_EQ(list.ActiveWalks(), 0u);
}

TEST_F(ListenerListTest, RegisteredNullIsNeverCalled) {
  Listener* none = nullptr;
  list.AddListener(none);
  list.AddListener(&l[0]);
  Notify();
  EXPECT_EQ(calls, "A");
  EXPECT_EQ(list.Size(), 2u);
}

TEST_F(ListenerListTest, RemovalsDuringTheWalk) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> arrange;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"removes itself",
       [](Harness& t) { t.l[1].onCall = [&t](Listener* self) { t.list.RemoveListener(self); }; }, "ABC",
       "AC"},
      {"removes a later one",
       [](Harness& t) { t.l[0].onCall = [&t](Listener*) { t.list.RemoveListener(&t.l[2]); }; }, "AB",
       "AB"},
      {"removes an earlier one", [](Harness& t) {
         t.l[2].onCall = [&t](Listener*) { t.list.RemoveListener(&t.l[0]); };
       },
       "ABC", "BC"},
      {"removed and added again waits for the next walk",
       [](Harness& t) {
         t.l[0].onCall = [&t](Listener*) {
           t.list.RemoveListener(&t.l[2]);
           t.list.AddListener(&t.l[2]);
         };
       },
       "AB", "ABC"},
  };
  for (const Case& c : cases) {
    Harness t;
    for (auto& x : t.l) t.list.AddListener(&x);
    t.list.RemoveListener(&t.l[3]);
    t.list.RemoveListener(&t.l[4]);
    c.arrange(t);
    t.Notify();
    EXPECT_EQ(t.calls, c.first) << c.what;
    for (auto& x : t.l) x.onCall = nullptr;
    t.calls.clear();
    t.Notify();
    EXPECT_EQ(t.calls, c.second) << c.what;
  }
}

TEST_F(ListenerListTest, AdditionDuringTheWalkWaitsForTheNextOne) {
  list.AddListener(&l[0]);
  l[0].onCall = [this](Listener*) {
    list.AddListener(&l[1]);  // above the current one: still not called now
  };
  Notify();
  EXPECT_EQ(calls, "A");
  calls.clear();
  l[0].onCall = nullptr;
  Notify();
  EXPECT_EQ(calls, "AB");
}

TEST_F(ListenerListTest, ListenerMayFreeItselfInsideItsCall) {
  auto* heap = new Listener{'H', nullptr};
  heap->onCall = [this](Listener* self) {
    list.RemoveListener(self);
    delete self;
  };
  list.AddListener(heap);
  list.AddListener(&l[0]);
  list.AddListener(&l[4]);
  Notify();
  EXPECT_EQ(calls.size(), 3u);  // both others still called, wherever the heap address lies
  EXPECT_EQ(list.Size(), 2u);
}

TEST_F(ListenerListTest, NestedWalksEndBeforeTheOuterGoesOn) {
  for (int i = 0; i < 4; ++i) list.AddListener(&l[i]);
  int depth = 0;
  l[1].onCall = [&](Listener*) {
    if (depth++ == 0) {
      EXPECT_EQ(list.ActiveWalks(), 1u);
      list.RemoveListener(&l[2]);  // out of the outer walk too
      calls += "[";
      Notify();
      calls += "]";
    } else {
      EXPECT_EQ(list.ActiveWalks(), 2u);
    }
  };
  l[3].onCall = [&](Listener*) {
    if (depth == 1) list.AddListener(&l[4]);  // inner walk adds: neither walk calls it
  };
  Notify();
  EXPECT_EQ(calls, "AB[ABD]D");
  EXPECT_EQ(list.ActiveWalks(), 0u);
}

TEST_F(ListenerListTest, ThrowingListenerEndsTheWalkAndLeavesTheSetUsable) {
  for (int i = 0; i < 3; ++i) list.AddListener(&l[i]);
  l[1].onCall = [](Listener*) { throw std::runtime_error("boom"); };
  EXPECT_THROW(Notify(), std::runtime_error);
  EXPECT_EQ(calls, "AB");
  EXPECT_EQ(list.ActiveWalks(), 0u);
  l[1].onCall = nullptr;
  list.RemoveListener(&l[0]);
  list.AddListener(&l[3]);
  calls.clear();
  Notify();
  EXPECT_EQ(calls, "BCD");
}

}  // namespace
}  // namespace bh
