#include "core/lifetime/LifetimeGuard.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

using test::LoopTest;

// An owner as the product code writes one: its continuations capture `this`
// and go through the guard, declared last.
struct GuardedOwner {
  std::vector<std::string> log;
  LifetimeGuard guard;
};

TEST_F(LoopTest, AContinuationPostedBeforeItsOwnerIsDestroyedNeverRuns) {
  MainLoopQueue& queue = app.GetNormalQueue();
  auto owner = std::make_unique<GuardedOwner>();
  int cancels = 0;
  int ran = 0;
  // Postings that cannot be withdrawn, so only the guard stops the calls.
  PostTask(queue, owner->guard.Bind([&ran] { ++ran; }));
  PostTask(queue, owner->guard.Resume([&ran] { ++ran; }));
  owner->guard.SetPending([&cancels] { ++cancels; });
  owner.reset();
  EXPECT_EQ(cancels, 1) << "the destroyed guard cancels the step in flight";
  PostTask(queue, [&] { app.Quit(0); });
  RunLoop();
  EXPECT_EQ(ran, 0);
}

TEST(LifetimeGuardTest, ACallAfterTheGuardIsGoneReturnsAnEmptyResult) {
  auto owner = std::make_unique<GuardedOwner>();
  auto bound = owner->guard.Bind([](std::string bytes) { return bytes + "!"; });
  auto resumed = owner->guard.Resume([](int n) { return n + 1; });
  EXPECT_EQ(bound("x"), "x!");
  owner.reset();
  EXPECT_EQ(bound("x"), "");
  EXPECT_EQ(resumed(1), 0);
}

// The step's completion and the operation's own cancel handle: whatever the
// operation still delivers after a cancel, the completion's fn does not run,
// and it runs at most once.
TEST(LifetimeGuardTest, AResumeRunsOnceAndNeverAfterItsStepWasCancelledOrCleared) {
  struct Case {
    const char* what;
    void (*end)(LifetimeGuard&);
    int expectedRuns;
    int expectedCancels;
  };
  const Case cases[] = {
      {"the step goes on", [](LifetimeGuard&) {}, 1, 0},
      {"cancelled", [](LifetimeGuard& guard) { guard.CancelPending(); }, 0, 1},
      {"cleared", [](LifetimeGuard& guard) { guard.ClearPending(); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedOwner owner;
    int runs = 0;
    int cancels = 0;
    std::function<void()> completion = owner.guard.Resume([&runs] { ++runs; });
    owner.guard.SetPending([&cancels] { ++cancels; });
    c.end(owner.guard);
    completion();
    completion();
    EXPECT_EQ(runs, c.expectedRuns);
    EXPECT_EQ(cancels, c.expectedCancels);
    EXPECT_FALSE(owner.guard.HasPending());
  }
}

TEST(LifetimeGuardTest, AContinuationMayCancelSetTheNextStepOrDestroyItsOwnerFromInside) {
  // The slot is empty when the fn runs: it may start the next step at once,
  // and a cancel from inside finds that step, not the one that just ended.
  {
    GuardedOwner owner;
    int firstCancels = 0;
    int secondCancels = 0;
    std::function<void()> second;
    std::function<void()> first = owner.guard.Resume([&] {
      EXPECT_FALSE(owner.guard.HasPending());
      second = owner.guard.Resume([&] { owner.log.push_back("second"); });
      owner.guard.SetPending([&secondCancels] { ++secondCancels; });
      owner.guard.CancelPending();
    });
    owner.guard.SetPending([&firstCancels] { ++firstCancels; });
    first();
    second();
    EXPECT_EQ(firstCancels, 0);
    EXPECT_EQ(secondCancels, 1);
    EXPECT_TRUE(owner.log.empty());
  }
  // The fn destroys the owner, guard included: the call returns cleanly
  // (AddressSanitizer checks that nothing of the guard is touched after).
  {
    auto owner = std::make_unique<GuardedOwner>();
    int cancels = 0;
    std::function<void()> resumed = owner->guard.Resume([&] {
      owner->guard.SetPending([&cancels] { ++cancels; });
      owner.reset();
    });
    owner->guard.SetPending([] {});
    resumed();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(cancels, 1);
    auto other = std::make_unique<GuardedOwner>();
    std::function<void()> bound = other->guard.Bind([&] { other.reset(); });
    bound();
    EXPECT_EQ(other, nullptr);
  }
}

// A worker thread carries a bound continuation and posts it back to the
// main loop, as a log sink fed by file workers does; the guard is destroyed
// on the main thread between the worker's posts.
TEST_F(LoopTest, AContinuationCarriedByAWorkerRunsOnTheMainLoopOnlyWhileTheGuardLives) {
  MainLoopQueue& queue = app.GetNormalQueue();
  auto owner = std::make_unique<GuardedOwner>();
  std::vector<std::string> delivered;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::function<void(std::string)> sink = owner->guard.Bind([&](std::string line) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    delivered.push_back(std::move(line));
  });
  test::Gate secondLine;  // the second line is posted once the owner is gone
  std::thread worker([&] {
    PostTask(queue, [sink, line = std::string("before")] { sink(line); });
    PostTask(queue, [&] {
      owner.reset();
      secondLine.Open();
    });
    secondLine.Wait();
    PostTask(queue, [sink, line = std::string("after")] { sink(line); });
    PostTask(queue, [&] { app.Quit(0); });
  });
  RunLoop();
  worker.join();
  EXPECT_EQ(delivered, std::vector<std::string>{"before"});
}

}  // namespace
}  // namespace bh
