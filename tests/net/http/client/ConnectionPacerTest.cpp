#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/app/Application.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "net/http/client/ConnectionPacer.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"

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

TEST_F(PacerTest, EachEntryPointIsChargedToItsUsageTagAndRestoresTheCallers) {
  auto switches = [](uint8_t subcategory) {
    return gUsageCounters.switchesSinceSample[(ConnectionPacer::kUsageCategory << 4) | subcategory].load();
  };
  const struct {
    const char* entry;
    uint8_t subcategory;
    std::function<void()> run;
  } entries[] = {
      {"request", ConnectionPacer::kUsageRequest, [this] { Ask("r", "k"); }},
      {"pass", ConnectionPacer::kUsagePass, [this] { Drain(); }},
      {"outcome", ConnectionPacer::kUsageOutcome, [this] { Report("r", 1); }},
      {"expiry", ConnectionPacer::kUsageExpiry, [this] { pacer.Expire(); }},
  };
  SetUsageTagsOn(true);
  SetUsageTag(7, 1);
  for (const auto& entry : entries) {
    const uint64_t before = switches(entry.subcategory);
    entry.run();
    EXPECT_GT(switches(entry.subcategory), before) << entry.entry << " ran under its tag";
    EXPECT_EQ(GetUsageTag(), 0x0107) << entry.entry << " put the caller's tag back";
  }
  SetUsageTag(kNoUsageTag, kNoUsageTag);
  SetUsageTagsOn(false);
}

// The process-wide pacer's hooks on a real loop: start-up runs the expiry
// pass at once and then every 15 to 18 seconds; the loop's end stops it.
class PacerHooksTest : public test::NetLoopTest {
 protected:
  PacerHooksTest() { previous_ = ConnectionPacer::ReplaceInstance(&pacer); }
  ~PacerHooksTest() override {
    ConnectionPacer::ReplaceInstance(previous_);
    g_pacerFailureMemorySeconds = 120;
  }
  ConnectionPacer pacer;  // posts to the network application, which is `app`

 private:
  ConnectionPacer* previous_ = nullptr;
};

TEST_F(PacerHooksTest, StartUpStartsTheExpiryPassAndTheLoopsEndStopsIt) {
  InstallConnectionPacerHooks(app);
  g_pacerFailureMemorySeconds = 5;
  pacer.Request(0, 0, "down:80:", [](bool, bool, ConnectionPacer::Outcome outcome) { outcome(1); });
  bool checked = false;
  // Runs after the grant; the check itself waits behind the first expiry
  // pass, which start-up posts.
  auto check = [&] {
    ASSERT_TRUE(pacer.RecentlyFailed("down:80:"));
    ASSERT_EQ(app.TimedTaskCount(), 1u) << "the first expiry pass ran and scheduled the next";
    const uint64_t now = MonotonicNanoseconds();
    const uint64_t due = app.NextTimedTaskDue();
    EXPECT_GE(due, now + 15'000'000'000ull - 1'000'000);
    EXPECT_LT(due, now + 18'000'000'000ull);
    // Added after the expiry pass at the same time, so it runs after it.
    app.ScheduleAt(due, [&] {
      EXPECT_FALSE(pacer.RecentlyFailed("down:80:")) << "the failure is older than the memory";
      EXPECT_EQ(app.TimedTaskCount(), 1u) << "the pass scheduled its next run";
      checked = true;
      Quit();
    });
    clock->Advance(due - now);
  };
  Soon([&] { Soon(check); });
  RunLoop();
  EXPECT_TRUE(checked);
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the loop's end stopped the expiry pass";
}

}  // namespace
}  // namespace bh
