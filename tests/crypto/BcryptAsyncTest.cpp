// Bcrypt on the thread pool, run on the real main loop of a test application.
#include "crypto/BcryptAsync.h"

#include <atomic>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/app/ThreadPool.h"
#include "crypto/Bcrypt.h"
#include "crypto/RandomBytes.h"
#include "tests/core/LoopFixture.h"
#include "tests/platform/PlatformTestSupport.h"

namespace bh {
namespace {

// Small enough for sanitizer builds; the cost only changes the round count.
constexpr uint32_t kCost = 4;

class BcryptAsyncTest : public test::LoopTest {
 protected:
  ThreadPool pool{ThreadPool::kDefaultMaxWorkers, &app.GetNormalQueue()};
};

using platform::test::Eventually;

TEST_F(BcryptAsyncTest, HashThenCheckCompleteOnTheMainThread) {
  std::string hashed;
  std::optional<bool> right, wrong;
  BcryptHashAsync(pool, std::string("pass\0word", 9), kCost, [&](std::string text) {
    EXPECT_TRUE(app.IsMainThread());
    hashed = text;
    BcryptCheckAsync(pool, std::string("pass\0word", 9), text, [&](bool matches) {
      EXPECT_TRUE(app.IsMainThread());
      right = matches;
      BcryptCheckAsync(pool, "pass", hashed, [&](bool other) {
        wrong = other;
        app.Quit(0);
      });
    });
  });
  RunLoop();
  EXPECT_EQ(hashed.size(), 58u + std::to_string(kCost).size());
  EXPECT_EQ(hashed.rfind("$2a$4$", 0), 0u) << hashed;
  EXPECT_TRUE(BcryptCheck(std::string("pass\0word", 9), hashed));
  EXPECT_EQ(right, std::optional<bool>(true));
  EXPECT_EQ(wrong, std::optional<bool>(false));
}

TEST_F(BcryptAsyncTest, NoHashIsAnEmptyText) {
  struct Case {
    const char* what;
    uint32_t cost;
    RandomSource source;
  } cases[] = {
      {"no random salt", kCost, [](void*, size_t) { return false; }},
      {"cost out of bounds", kBcryptMaxCost + 1, nullptr},
  };
  for (const Case& c : cases) {
    const RandomSource previous = SetRandomSource(c.source);
    std::optional<std::string> result;
    BcryptHashAsync(pool, "secret", c.cost, [&](std::string text) {
      result = text;
      app.Quit(0);
    });
    RunLoop();
    SetRandomSource(previous);
    app.RunStartupHooks();  // clears quitting for the next round
    EXPECT_EQ(result, std::optional<std::string>("")) << c.what;
  }
}

TEST_F(BcryptAsyncTest, AWithdrawnJobNeverCompletes) {
  // The only worker waits at the gate, so the jobs behind it wait too.
  ThreadPool single(1, &app.GetNormalQueue());
  test::Gate gate;
  std::atomic<bool> blocking{false};
  single.Post([&]() -> ThreadPool::Result {
    blocking = true;
    gate.Wait();
    return [] {};
  });
  const bool blocked = Eventually([&] { return blocking.load(); });
  bool hashCompleted = false, checkCompleted = false;
  BcryptCancel cancelHash = BcryptHashAsync(single, "secret", kCost, [&](std::string) { hashCompleted = true; });
  BcryptCancel cancelCheck = BcryptCheckAsync(single, "secret", "$2a$04$x", [&](bool) { checkCompleted = true; });
  EXPECT_EQ(single.WaitingJobCount(), 2u);
  cancelHash();
  cancelCheck();
  cancelHash();  // again: nothing more
  EXPECT_EQ(single.WaitingJobCount(), 0u);
  gate.Open();
  ASSERT_TRUE(blocked);
  // One worker takes jobs in order: this one would have come after them.
  BcryptCheckAsync(single, "secret", "", [&](bool) { app.Quit(0); });
  RunLoop();
  EXPECT_FALSE(hashCompleted);
  EXPECT_FALSE(checkCompleted);
}

TEST_F(BcryptAsyncTest, AJobAWorkerTookStillCompletes) {
  ThreadPool single(1, &app.GetNormalQueue());
  std::optional<bool> matches;
  BcryptCancel cancel = BcryptCheckAsync(single, "secret", Bcrypt("secret", kCost), [&](bool m) {
    matches = m;
    app.Quit(0);
  });
  ASSERT_TRUE(Eventually([&] { return single.WaitingJobCount() == 0; }));
  cancel();  // taken (running or done): left alone
  RunLoop();
  EXPECT_EQ(matches, std::optional<bool>(true));
}

}  // namespace
}  // namespace bh
