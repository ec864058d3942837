#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "net/http/client/ConnectionPacer.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

// The pacer with its passes queued here, so that a test runs them one turn
// at a time.
class PacerTest : public ::testing::Test {
 protected:
  struct Grant {
    std::string name;
    ConnectionPacer::Outcome outcome;
  };

  PacerTest()
      : pacer([this](ConnectionPacer::Task task) {
          auto alive = std::make_shared<bool>(true);
          tasks.push_back([alive, task = std::move(task)] {
            if (*alive) task();
          });
          return std::function<void()>([alive] { *alive = false; });
        }) {}

  std::function<void()> Ask(const std::string& name, const std::string& key, uint32_t cls = 0) {
    return pacer.Request(cls, 0, key, [this, name](bool, bool, ConnectionPacer::Outcome outcome) {
      grants.push_back({name, std::move(outcome)});
    });
  }
  // Runs queued passes (bounded) and answers the names granted meanwhile.
  std::vector<std::string> Drain() {
    const size_t before = grants.size();
    for (int i = 0; i < 1000 && !tasks.empty(); ++i) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    std::vector<std::string> names;
    for (size_t i = before; i < grants.size(); ++i) names.push_back(grants[i].name);
    return names;
  }
  void Report(const std::string& name, int outcome) {
    for (Grant& grant : grants) {
      if (grant.name == name && grant.outcome) {
        auto done = std::move(grant.outcome);
        grant.outcome = nullptr;
        done(outcome);
        return;
      }
    }
    ADD_FAILURE() << "no open grant " << name;
  }

  test::ScopedManualClock clock;
  std::deque<std::function<void()>> tasks;
  std::vector<Grant> grants;
  ConnectionPacer pacer;
};

using Names = std::vector<std::string>;

TEST_F(PacerTest, SixAttemptsAtATimeSpreadOverHosts) {
  for (int i = 0; i < 7; ++i) Ask("r" + std::to_string(i), "h" + std::to_string(i) + ":80:");
  EXPECT_EQ(Drain(), (Names{"r0", "r1", "r2", "r3", "r4", "r5"}));
  EXPECT_EQ(pacer.CounterA(), 6u);
  Report("r2", -1);
  EXPECT_EQ(Drain(), (Names{"r6"}));

  // Two requests for one host and one for another: the busy host waits.
  for (int i = 0; i < 6; ++i) Report(i == 2 ? "r6" : "r" + std::to_string(i), -1);
  Ask("a1", "a:80:");
  Ask("a2", "a:80:");
  Ask("b1", "b:80:");
  EXPECT_EQ(Drain(), (Names{"a1", "b1", "a2"}));
}

TEST_F(PacerTest, FailuresAreRememberedUntilSuccessOrExpiry) {
  const struct {
    const char* clearedBy;  // how the first attempt's mark goes: "none", "success", "expiry", or "cancel" (no mark)
    Names order;
  } cases[] = {
      {"none", {"fresh", "bad"}},
      {"success", {"bad", "fresh"}},
      {"expiry", {"bad", "fresh"}},
      {"cancel", {"bad", "fresh"}},
  };
  for (const auto& c : cases) {
    const std::string bad = std::string("bad-") + c.clearedBy;
    Ask("first", bad);
    ASSERT_EQ(Drain(), (Names{"first"}));
    Report("first", std::string(c.clearedBy) == "cancel" ? 0 : 1);
    EXPECT_EQ(pacer.RecentlyFailed(bad), std::string(c.clearedBy) != "cancel");
    if (std::string(c.clearedBy) == "success") {
      Ask("ok", bad);
      Drain();
      Report("ok", -1);
    }
    if (std::string(c.clearedBy) == "expiry") {
      clock->Advance(uint64_t{g_pacerFailureMemorySeconds + 1} * 1'000'000'000ull);
      pacer.Expire();
    }
    Ask("bad", bad);
    Ask("fresh", std::string("fresh-") + c.clearedBy);
    EXPECT_EQ(Drain(), c.order) << c.clearedBy;
    Report("bad", -1);
    Report("fresh", -1);
    grants.clear();
  }
}

TEST_F(PacerTest, UrgentClassesWinFiveTimesThenTheOlderHead) {
  // Class 1 waiters are older than every class 0 waiter.
  for (int i = 0; i < 3; ++i) Ask("low" + std::to_string(i), "low" + std::to_string(i), 1);
  for (int i = 0; i < 8; ++i) Ask("hi" + std::to_string(i), "hi" + std::to_string(i), 0);
  Names order;
  for (int i = 0; i < 11; ++i) {
    Names step = Drain();
    order.insert(order.end(), step.begin(), step.end());
    if (!step.empty()) Report(step.back(), -1);
  }
  EXPECT_EQ(order, (Names{"hi0", "hi1", "hi2", "hi3", "hi4", "low0", "hi5", "hi6", "hi7", "low1", "low2"}));
}

TEST_F(PacerTest, CancelBeforeTheGrantOnly) {
  auto cancel = Ask("gone", "g");
  cancel();
  Ask("kept", "k");
  EXPECT_EQ(Drain(), (Names{"kept"}));
  cancel();  // after the fact: nothing happens
  Report("kept", 0);
  EXPECT_FALSE(pacer.InProgress("k"));
  EXPECT_FALSE(pacer.RecentlyFailed("k"));
  EXPECT_EQ(pacer.WaitingCount(), 0u);
}

}  // namespace
}  // namespace bh
