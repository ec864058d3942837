#include "core/app/PostTask.h"

#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

using test::LoopTest;

TEST_F(LoopTest, ACancellablePostRunsOnceUnlessWithdrawnFirst) {
  MainLoopQueue& queue = app.GetNormalQueue();
  int kept = 0;
  int withdrawn = 0;
  auto cancelKept = PostCancellableTask(queue, [&] { ++kept; });
  auto cancelWithdrawn = PostCancellableTask(queue, [&] { ++withdrawn; });
  cancelWithdrawn();
  cancelWithdrawn();  // a second call finds nothing
  PostTask(queue, [&] { app.Quit(0); });
  RunLoop();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(withdrawn, 0);
  cancelKept();  // after the run: harmless
  EXPECT_EQ(kept, 1);
}

TEST_F(LoopTest, WithdrawingACancellablePostDestroysItsCallableAtOnce) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  auto cancel = PostCancellableTask(app.GetNormalQueue(), [held = std::move(held)] { ++*held; });
  EXPECT_FALSE(watch.expired());
  cancel();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(app.GetNormalQueue().HasWork());
}

}  // namespace
}  // namespace bh
