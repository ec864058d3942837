#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/lifetime/LiveObjectCount.h"
#include "net/resolve/Resolver.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

struct Heard {
  std::string address;  // text form, empty for none
  NetErrorCode code = 0;
};

class ResolverTest : public test::NetLoopTest {
 protected:
  ResolverTest() : saved_(GetResolverSettings()) {}
  ~ResolverTest() override {
    DestroyResolver();
    GetResolverSettings() = saved_;
  }

  Resolver::Callback Record(size_t quitAfter) {
    return [this, quitAfter](const PackedAddress& address, NetErrorCode code) {
      heard.push_back({AddressToString(address), code});
      EXPECT_TRUE(address.empty() || PackedPort(address) == 0);
      if (heard.size() == quitAfter) Quit();
    };
  }

  // A lookup that counts its calls and waits for the gate.
  Resolver::Lookup GatedLookup(const std::string& answer) {
    return [this, answer](const std::string&, uint32_t mode) -> ResolveAnswer {
      ++lookups;
      gate.Wait();
      if (mode != kIpMode4) return {PackedAddress(), neterr::kResolveHostNotFound};
      return {ParseAddress(answer, 0), 0};
    };
  }

  ResolverSettings saved_;
  std::vector<Heard> heard;
  std::atomic<int> lookups{0};
  test::Gate gate;
};

TEST_F(ResolverTest, ModeIdsAreTheHashesOfTheirTexts) {
  EXPECT_EQ(kIpMode4, 0x0002B5D9u);
  EXPECT_EQ(kIpMode6, 0x0002B5DBu);
  EXPECT_EQ(kIpMode46, 0x0059712Fu);
  EXPECT_EQ(kIpMode64, 0x0059716Fu);
}

TEST_F(ResolverTest, LiteralsAnswerThroughAPostedTask) {
  struct Case {
    const char* host;
    uint32_t mode;
    const char* address;
    NetErrorCode code;
  };
  const Case cases[] = {
      {"192.0.2.7", kIpMode4, "192.0.2.7", 0},
      {"192.0.2.7", kIpMode46, "192.0.2.7", 0},
      {"192.0.2.7", kIpMode64, "192.0.2.7", 0},
      {"192.0.2.7", kIpMode6, "", neterr::kResolveHostNotFound},
      {"2001:db8::5", kIpMode6, "2001:db8::5", 0},
      {"2001:db8::5", kIpMode64, "2001:db8::5", 0},
      {"2001:db8::5", kIpMode4, "", neterr::kResolveHostNotFound},
      {"192.0.2.7", BH_ID("5"), "", neterr::kResolveHostNotFound},
  };
  auto resolver = Resolver::Create();
  for (const auto& c : cases) resolver->Resolve(c.host, c.mode, 0, Record(std::size(cases)));
  EXPECT_TRUE(heard.empty()) << "a callback ran inside the request";
  RunLoop();
  ASSERT_EQ(heard.size(), std::size(cases));
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(cases[i].host);
    EXPECT_EQ(heard[i].address, cases[i].address);
    EXPECT_EQ(heard[i].code, cases[i].code);
  }
  EXPECT_EQ(resolver->PendingCount(), 0u);
}

TEST_F(ResolverTest, LocalhostInEachMode) {
  // The system query itself, as the workers run it.
  ResolveAnswer v4 = Resolver::LookupBlocking("localhost", kIpMode4);
  ASSERT_EQ(v4.code, 0u);
  EXPECT_EQ(AddressToString(v4.address), "127.0.0.1");
  EXPECT_EQ(AddressToString(Resolver::LookupBlocking("localhost", kIpMode46).address), "127.0.0.1");
  ResolveAnswer v6 = Resolver::LookupBlocking("localhost", kIpMode6);
  ResolveAnswer sixFirst = Resolver::LookupBlocking("localhost", kIpMode64);
  if (v6.address.empty()) {
    EXPECT_EQ(v6.code, neterr::kResolveHostNotFound);
    EXPECT_EQ(AddressToString(sixFirst.address), "127.0.0.1");
  } else {
    EXPECT_EQ(AddressToString(v6.address), "::1");
    EXPECT_EQ(AddressToString(sixFirst.address), "::1");
  }
  EXPECT_EQ(Resolver::LookupBlocking("localhost", BH_ID("x")).code, neterr::kResolveHostNotFound);

  // And through the worker pool and the main loop.
  auto resolver = Resolver::Create();
  resolver->Resolve("localhost", kIpMode4, 0, Record(1));
  RunLoop();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].address, "127.0.0.1");
  EXPECT_EQ(resolver->CacheSize(), 1u);
}

TEST_F(ResolverTest, RequestsShareOneQueryAndTheCacheServesUntilTtl) {
  auto resolver = Resolver::Create(GatedLookup("198.51.100.9"));
  resolver->Resolve("example.test", kIpMode4, 0, [&](const PackedAddress& a, NetErrorCode code) {
    heard.push_back({"first " + AddressToString(a), code});
  });
  resolver->Resolve("example.test", kIpMode4, 3, Record(2));
  EXPECT_EQ(resolver->PendingCount(), 1u);
  gate.Open();
  RunLoop();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].address, "first 198.51.100.9");
  EXPECT_EQ(heard[1].address, "198.51.100.9");
  EXPECT_EQ(lookups.load(), 1);
  EXPECT_EQ(resolver->PendingCount(), 0u);

  clock->AdvanceMilliseconds(119'000);
  resolver->Resolve("example.test", kIpMode4, 0, Record(3));
  RunLoop();
  EXPECT_EQ(lookups.load(), 1) << "served from the cache";

  clock->AdvanceMilliseconds(1'000);
  resolver->Resolve("example.test", kIpMode4, 0, Record(4));
  RunLoop();
  EXPECT_EQ(lookups.load(), 2) << "the entry had expired";

  GetResolverSettings().cacheTtlSeconds = 0;
  resolver->Resolve("other.test", kIpMode4, 0, Record(5));
  RunLoop();
  resolver->Resolve("other.test", kIpMode4, 0, Record(6));
  RunLoop();
  EXPECT_EQ(lookups.load(), 4) << "caching is off";
  ASSERT_EQ(heard.size(), 6u);
}

TEST_F(ResolverTest, FallbackModeTriesTheOtherFamily) {
  gate.Open();
  auto resolver = Resolver::Create(GatedLookup("203.0.113.4"));
  resolver->Resolve("dual.test", kIpMode64, 0, Record(2));
  resolver->Resolve("dual.test", kIpMode6, 0, Record(2));
  RunLoop();
  ASSERT_EQ(heard.size(), 2u);
  // Two keys, two queries: their answers may come in either order.
  if (heard[0].code != 0) std::swap(heard[0], heard[1]);
  EXPECT_EQ(heard[0].address, "203.0.113.4");
  EXPECT_EQ(heard[0].code, 0u);
  EXPECT_EQ(heard[1].address, "");
  EXPECT_EQ(heard[1].code, neterr::kResolveHostNotFound);
  EXPECT_EQ(resolver->CacheSize(), 1u) << "failed answers are not cached";
}

TEST_F(ResolverTest, EachRequestTimesOutAndTheQueryStillFillsTheCache) {
  GetResolverSettings().timeoutSeconds = 30;
  auto resolver = Resolver::Create(GatedLookup("192.0.2.200"));
  resolver->Resolve("slow.test", kIpMode4, 0, Record(1));
  Soon([&] { clock->AdvanceMilliseconds(30'000); });
  RunLoop();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].code, neterr::kResolveTimedOut);
  EXPECT_EQ(heard[0].address, "");

  // The query is still running; a late request joins it.
  resolver->Resolve("slow.test", kIpMode4, 0, Record(2));
  EXPECT_EQ(resolver->PendingCount(), 1u);
  gate.Open();
  RunLoop();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].address, "192.0.2.200");
  EXPECT_EQ(lookups.load(), 1);
  EXPECT_EQ(resolver->CacheSize(), 1u);
}

TEST_F(ResolverTest, AMoreUrgentRequestMovesAQueuedQueryButNotARunningOne) {
  GetResolverSettings().concurrency = 1;
  CreateResolver(GatedLookup("192.0.2.9"));
  std::shared_ptr<Resolver> resolver = GetResolver();
  ASSERT_EQ(resolver->Pool().MaxWorkers(), 1u);
  resolver->Resolve("busy.test", kIpMode4, 0, Record(5));
  // The only worker takes it and waits at the gate.
  ASSERT_TRUE(platform::test::Eventually([&] { return lookups == 1; }));

  struct Step {
    const char* host;
    uint32_t priority;
    uint32_t expected;
  };
  const Step steps[] = {
      {"queued.test", 5, 5},  // queued behind the busy worker
      {"queued.test", 2, 2},  // moved to the more urgent list
      {"queued.test", 9, 7},  // above 7 counts as 7, and it moves again
      {"busy.test", 6, 0},    // already running: left alone
  };
  for (const Step& step : steps) {
    resolver->Resolve(step.host, kIpMode4, step.priority, Record(5));
    SCOPED_TRACE(std::string(step.host) + " " + std::to_string(step.priority));
    EXPECT_EQ(resolver->PendingPriority(step.host, kIpMode4), step.expected);
    EXPECT_EQ(resolver->Pool().WaitingJobCount(), 1u) << "one query per key, never a copy";
  }
  gate.Open();
  RunLoop();
  ASSERT_EQ(heard.size(), 5u);
  for (const Heard& h : heard) EXPECT_EQ(h.address, "192.0.2.9");
  EXPECT_EQ(lookups.load(), 2);
}

TEST_F(ResolverTest, ConcurrencyIsAppliedAtOnceThenEvery24Seconds) {
  GetResolverSettings().concurrency = 3;
  InstallResolverHooks(app);
  app.RunStartupHooks();
  std::shared_ptr<Resolver> resolver = GetResolver();
  ASSERT_TRUE(resolver);
  EXPECT_EQ(resolver->Pool().MaxWorkers(), 3u) << "applied when the resolver is made";
  // Below four workers, setting the maximum starts workers up to it.
  EXPECT_EQ(resolver->Pool().WorkerCount(), 3u);

  GetResolverSettings().concurrency = 5;
  uint64_t due = 0;
  Soon([&] {
    // The pool-size task ran first, on the loop's first turn.
    EXPECT_EQ(resolver->Pool().MaxWorkers(), 5u);
    GetResolverSettings().concurrency = 7;
    due = app.NextTimedTaskDue();
    const uint64_t now = MonotonicNanoseconds();
    // The clock counts a nanosecond or so per reading.
    EXPECT_LE(due, now + Resolver::kPoolSizePeriodNs);
    EXPECT_GT(due, now + Resolver::kPoolSizePeriodNs - 1'000'000);
    constexpr uint64_t kEarly = 1'000'000;
    app.ScheduleAt(due - kEarly, [&] {
      EXPECT_EQ(resolver->Pool().MaxWorkers(), 5u) << "applied early";
      clock->Advance(kEarly);
    });
    // Added after the task's own run at the same time, so it runs after it.
    app.ScheduleAt(due, [&] {
      EXPECT_EQ(resolver->Pool().MaxWorkers(), 7u);
      Quit();
    });
    clock->Advance(due - kEarly - now);
    // A waiting loop learns of the clock's jump only from a wake: the task
    // it runs makes the loop look at the timed tasks again.
    Soon([] {});
  });
  RunLoop();
  EXPECT_NE(due, 0u);
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the loop's end stopped the task";
}

TEST_F(ResolverTest, ACallbackCanWithdrawALaterRequestOfTheSameQuery) {
  auto resolver = Resolver::Create(GatedLookup("192.0.2.10"));
  Resolver::CancelHandle second;
  resolver->Resolve("pair.test", kIpMode4, 0, [&](const PackedAddress& a, NetErrorCode code) {
    heard.push_back({AddressToString(a), code});
    second();
    Soon([this] { Quit(); });
  });
  second = resolver->Resolve("pair.test", kIpMode4, 0, [&](const PackedAddress&, NetErrorCode) {
    heard.push_back({"withdrawn request answered", 0});
  });
  gate.Open();
  RunLoop();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].address, "192.0.2.10");
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "both time-outs were withdrawn";
}

TEST_F(ResolverTest, CancelledRequestIsNeverAnswered) {
  auto resolver = Resolver::Create(GatedLookup("192.0.2.1"));
  bool called = false;
  auto cancel = resolver->Resolve("gone.test", kIpMode4, 0, [&](const PackedAddress&, NetErrorCode) { called = true; });
  auto literalCancel = resolver->Resolve("192.0.2.3", kIpMode4, 0, [&](const PackedAddress&, NetErrorCode) { called = true; });
  cancel();
  literalCancel();
  gate.Open();
  // A second key finishing later tells the loop when to stop.
  resolver->Resolve("192.0.2.4", kIpMode4, 7, Record(1));
  RunLoop();
  EXPECT_FALSE(called);
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the time-out of the cancelled request was withdrawn";
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST_F(ResolverTest, HooksMakeAndDropTheProcessResolver) {
  InstallResolverHooks(app);
  const uint64_t live = GetLiveObjectCount();
  bool made = false;
  Soon([&] {
    made = GetResolver() != nullptr;
    EXPECT_EQ(GetLiveObjectCount(), live + 1);
    ResolveHost("192.0.2.55", kIpMode4, 0, Record(1));
  });
  RunLoop();  // runs the start-up hooks first
  EXPECT_TRUE(made);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].address, "192.0.2.55");
  DestroyResolver();
  EXPECT_FALSE(GetResolver());
  EXPECT_EQ(GetLiveObjectCount(), live);
}

}  // namespace
}  // namespace bh
