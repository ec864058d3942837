// The manager's schedule and choices with the clients replaced by fakes
// that the test completes, on the real loop with the manual clock.
#include "services/portmap/PortMapper.h"

#include "core/registry/AppIdentity.h"
#include "net/NetError.h"
#include "tests/services/portmap/PortMapTestSupport.h"

namespace bh {
namespace {

struct FakeCall {
  std::string what;  // "natpmp", "natpmp-unmap", "upnp", "upnp-unmap"
  PackedAddress gateway = {};
  uint32_t port = 0;
  uint32_t protocol = 0;
  uint32_t lease = 0;
  std::string description = {};
  UpnpAddMode mode = UpnpAddMode::AddOnly;
  Value record = {};
  PortMapLogSink log = {};
  PortMapDone done = {};
  std::function<void(Value, uint32_t)> upnpDone = {};
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

class PortMapperTest : public test::PortMapLoopTest {
 protected:
  void SetUp() override {
    ResetPortMapper();
    PortMapperServices& services = GetPortMapperServices();
    services.listGateways = [this] { return gateways; };
    services.clockStepCount = [this] { return steps; };
    services.random = [] { return 0u; };
    services.natPmpMap = [this](const PackedAddress& g, uint32_t protocol, uint32_t port, uint32_t lifetime,
                                PortMapLogSink log, PortMapDone done) {
      FakeCall call{"natpmp", g, port, protocol, lifetime};
      call.log = std::move(log);
      call.done = std::move(done);
      return Record(std::move(call));
    };
    services.natPmpUnmap = [this](const PackedAddress& g, uint32_t protocol, uint32_t port, PortMapLogSink log,
                                  PortMapDone done) {
      FakeCall call{"natpmp-unmap", g, port, protocol};
      call.log = std::move(log);
      call.done = std::move(done);
      return Record(std::move(call));
    };
    services.upnpMap = [this](const PackedAddress& g, uint32_t protocol, uint32_t port, uint32_t lease,
                              std::string description, UpnpAddMode mode, PortMapLogSink log,
                              std::function<void(Value, uint32_t)> done) {
      FakeCall call{"upnp", g, port, protocol, lease, description, mode};
      call.log = std::move(log);
      call.upnpDone = std::move(done);
      return Record(std::move(call));
    };
    services.upnpUnmap = [this](const Value& record, bool quick, PortMapLogSink log, PortMapDone done) {
      EXPECT_FALSE(quick);
      FakeCall call{"upnp-unmap"};
      call.record = record;
      call.log = std::move(log);
      call.done = std::move(done);
      return Record(std::move(call));
    };
    unsubscribe = AddPortMappingListener([this](uint32_t level, PortMapText text) { events.push_back({level, text()}); });
  }
  void TearDown() override { ResetPortMapper(); }

  PortMapCancel Record(FakeCall call) {
    std::shared_ptr<bool> cancelled = call.cancelled;
    calls.push_back(std::move(call));
    return [cancelled] { *cancelled = true; };
  }
  // Lets `ms` pass in steps of `step` ms, each followed by the work it
  // made due. Waits of minutes go by in whole seconds.
  void Elapse(uint64_t ms, uint64_t step = 100) {
    for (uint64_t done = 0; done < ms; done += step) Tick(step);
  }
  void Tick(uint64_t ms) {
    clock->AdvanceMilliseconds(ms);
    Turns(1);
    for (int i = 0; i < 20 && app.HasDueTimedTask(); ++i) Turns(1);
  }
  // Lets time pass until another client call comes (at most `limitMs`).
  bool ElapseUntilCall(uint64_t limitMs) {
    const size_t before = calls.size();
    const uint64_t step = limitMs > 300'000 ? 5000 : limitMs > 20'000 ? 1000 : 100;
    for (uint64_t done = 0; done < limitMs && calls.size() == before; done += step) Tick(step);
    return calls.size() > before;
  }
  size_t CountEvents(uint32_t level, const std::string& text) const {
    size_t n = 0;
    for (const test::LogLine& e : events) n += e.level == level && e.text == text;
    return n;
  }
  std::string AllEvents() const {
    std::string all;
    for (const test::LogLine& e : events) all += std::to_string(e.level) + ": " + e.text + "\n";
    return all;
  }

  std::vector<PackedAddress> gateways{ParseAddress("192.168.1.1", 0)};
  uint32_t steps = 4;
  std::vector<FakeCall> calls;
  std::vector<test::LogLine> events;
  PortMapperHandle unsubscribe;
  const PackedAddress local = ParseAddress("192.168.1.20", 8080);
  const std::string where = "TCP port 8080 on gateway 192.168.1.1";
};

TEST_F(PortMapperTest, FirstStepComesAfterOnePointEightSecondsAndMapsByNatPmp) {
  PortMapperHandle none = PortMapperStart(ParseAddress("127.0.0.1", 80), kPortMapTcp);
  EXPECT_FALSE(PortMapperHasPending());
  none();
  PortMapperHandle handle = PortMapperStart(local, kPortMapTcp);
  EXPECT_TRUE(PortMapperHasPending());
  // (The manual clock reads a little later at each reading, so the
  // boundaries are checked a millisecond apart.)
  Tick(1401);
  Tick(398);
  EXPECT_TRUE(calls.empty());
  Tick(3);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "natpmp");
  EXPECT_EQ(calls[0].gateway, gateways[0]);
  EXPECT_EQ(calls[0].port, 8080u);
  EXPECT_EQ(calls[0].lease, 898u);
  calls[0].log(1, [] { return std::string("Sending to x"); });
  calls[0].log(0, [] { return std::string("boom"); });
  EXPECT_EQ(CountEvents(2, "NAT-PMP mapping " + where + " - Sending to x"), 1u);
  EXPECT_EQ(CountEvents(1, "NAT-PMP mapping " + where + " - boom"), 1u);
  calls[0].done(0);
  EXPECT_EQ(CountEvents(1, "NAT-PMP mapped " + where), 1u);

  // Fresh for 900 seconds, then renewed through the same method (a routine
  // renewal is detail).
  EXPECT_FALSE(ElapseUntilCall(895'000));
  ASSERT_TRUE(ElapseUntilCall(30'000));
  EXPECT_EQ(calls[1].what, "natpmp");
  calls[1].done(0);
  EXPECT_EQ(CountEvents(2, "NAT-PMP mapped " + where), 1u);
  ASSERT_EQ(GetPortMappingRecords().size(), 1u);
  EXPECT_EQ(GetPortMappingRecords()[0].kind, PortMappingKind::NatPmp);
}

TEST_F(PortMapperTest, NatPmpFailureFallsBackToUpnpAndFailuresRetryAfterThreeMinutes) {
  PortMapperHandle handle = PortMapperStart(local, kPortMapTcp);
  ASSERT_TRUE(ElapseUntilCall(2000));
  calls[0].done(neterr::kNatPmpTimedOut);
  EXPECT_EQ(GetPortMappingRecords()[0].kind, PortMappingKind::NatPmpFail);
  // The next step (0.4 s) posts the UPnP attempt 2 s ahead.
  Elapse(2300);
  EXPECT_EQ(calls.size(), 1u);
  ASSERT_TRUE(ElapseUntilCall(300));
  EXPECT_EQ(calls[1].what, "upnp");
  EXPECT_EQ(calls[1].description, GetAppDisplayName());
  EXPECT_EQ(calls[1].mode, UpnpAddMode::RemoveFirst);
  EXPECT_EQ(calls[1].lease, 898u);
  calls[1].upnpDone(MakeUpnpMappingRecord("http://192.168.1.1/c", "WANIPConnection:1", 8080, kPortMapTcp),
                    neterr::kUpnpNoServices);
  const std::string retry = "Mapping " + where + " will be retried every 5 minutes";
  EXPECT_EQ(CountEvents(1, retry), 1u);
  EXPECT_TRUE(GetPortMappingRecords()[0].failing);

  // Retried once older than 180 seconds, starting again with NAT-PMP.
  EXPECT_FALSE(ElapseUntilCall(179'000));
  ASSERT_TRUE(ElapseUntilCall(10'000));
  EXPECT_EQ(calls[2].what, "natpmp");
  calls[2].done(neterr::kNatPmpTimedOut);
  EXPECT_TRUE(GetPortMappingRecords()[0].failing);
  ASSERT_TRUE(ElapseUntilCall(5000));
  EXPECT_EQ(calls[3].what, "upnp");
  calls[3].log(0, [] { return std::string("no UPNP services found on network"); });
  EXPECT_EQ(CountEvents(2, "UPNP mapping " + where + " - no UPNP services found on network"), 1u);
  calls[3].upnpDone(Value(), neterr::kUpnpNoServices);
  EXPECT_EQ(CountEvents(1, retry), 1u) << "the retry note is for the first failure only";

  // A later success after failures is news.
  ASSERT_TRUE(ElapseUntilCall(200'000));
  calls[4].done(neterr::kNatPmpTimedOut);
  ASSERT_TRUE(ElapseUntilCall(5000));
  calls[5].upnpDone(MakeUpnpMappingRecord("http://192.168.1.1/c", "WANIPConnection:1", 8080, kPortMapTcp), 0);
  EXPECT_EQ(CountEvents(1, "UPNP mapped " + where), 1u);
}

TEST_F(PortMapperTest, WithdrawnRequestsAreDeletedByTheMethodThatMappedThem) {
  PortMapperHandle tcp = PortMapperStart(local, kPortMapTcp);
  PortMapperHandle udp = PortMapperStart(ParseAddress("192.168.1.20", 53), kPortMapUdp);
  ASSERT_TRUE(ElapseUntilCall(2000));
  calls[0].done(0);
  ASSERT_TRUE(ElapseUntilCall(2000));
  EXPECT_EQ(calls[1].port, 53u);
  calls[1].done(neterr::kNatPmpNotSamePort);
  ASSERT_TRUE(ElapseUntilCall(3000));
  const Value record = MakeUpnpMappingRecord("http://192.168.1.1/c", "WANIPConnection:1", 53, kPortMapUdp);
  calls[2].upnpDone(record, 0);
  EXPECT_EQ(CountEvents(1, "UPNP mapped UDP port 53 on gateway 192.168.1.1"), 1u);

  tcp();
  udp();
  EXPECT_EQ(PortMappingRequestCount(), 0u);
  ASSERT_TRUE(ElapseUntilCall(4000));
  EXPECT_EQ(calls[3].what, "natpmp-unmap");
  EXPECT_EQ(calls[3].port, 8080u);
  calls[3].log(0, [] { return std::string("error: x"); });
  EXPECT_EQ(CountEvents(1, "NAT-PMP unmapping " + where + " - error: x"), 1u);
  calls[3].done(0);
  EXPECT_EQ(CountEvents(1, "NAT-PMP unmapped " + where), 1u);
  // The next deletion follows 1.4 seconds after the previous one ended.
  Elapse(1300);
  EXPECT_EQ(calls.size(), 4u);
  ASSERT_TRUE(ElapseUntilCall(300));
  EXPECT_EQ(calls[4].what, "upnp-unmap");
  EXPECT_EQ(calls[4].record.GetMap().GetById(kUpnpRecordPort).AsUInt32(), 53u);
  calls[4].done(neterr::kUpnpOperationFailed);  // reported only, and forgotten
  EXPECT_EQ(CountEvents(1, "UPNP unmapped UDP port 53 on gateway 192.168.1.1"), 0u);
  EXPECT_TRUE(GetPortMappingRecords().empty());
  Elapse(5000);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_FALSE(PortMapperHasPending()) << "idle once nothing is filed or recorded";
}

TEST_F(PortMapperTest, GatewaysFamiliesAndTheWallClock) {
  // No gateway: one event, however long it lasts.
  gateways.clear();
  PortMapperHandle handle = PortMapperStart(local, kPortMapTcp);
  Elapse(30'000, 1000);
  EXPECT_EQ(CountEvents(1, "Port mapping is selected, but there are no gateways with a private IP in this "
                           "machine's routing table"),
            1u);
  EXPECT_TRUE(calls.empty());

  // An IPv6 request is not mapped on an IPv4 gateway, nor the other way.
  handle();
  PortMapperHandle v6 = PortMapperStart(ParseAddress("fd00::20", 8080), kPortMapTcp);
  gateways = {ParseAddress("192.168.1.1", 0)};
  Elapse(10'000);
  EXPECT_TRUE(calls.empty());
  gateways = {ParseAddress("fd00::1", 0), ParseAddress("192.168.1.1", 0)};
  ASSERT_TRUE(ElapseUntilCall(10'000));
  EXPECT_EQ(calls[0].gateway, gateways[0]);
  calls[0].done(0);
  Elapse(10'000);
  EXPECT_EQ(calls.size(), 1u);

  // A gateway that drops out of the list has its mapping deleted there.
  gateways = {ParseAddress("192.168.1.1", 0)};
  ASSERT_TRUE(ElapseUntilCall(10'000));
  EXPECT_EQ(calls[1].what, "natpmp-unmap");
  EXPECT_EQ(calls[1].gateway, ParseAddress("fd00::1", 0));
  calls[1].done(0);

  // While the wall clock is unsteady, steps wait in one-second re-checks.
  steps = 2;
  PortMapperHandle more = PortMapperStart(local, kPortMapTcp);
  EXPECT_FALSE(ElapseUntilCall(20'000));
  steps = 4;
  ASSERT_TRUE(ElapseUntilCall(2000));
  EXPECT_EQ(calls[2].gateway, gateways[0]);
}

TEST_F(PortMapperTest, StopCancelsTheExchangeInFlightAndUnmapsNothing) {
  PortMapperHandle handle = PortMapperStart(local, kPortMapTcp);
  ASSERT_TRUE(ElapseUntilCall(2000));
  PortMapperStop();
  EXPECT_TRUE(*calls[0].cancelled);
  EXPECT_FALSE(PortMapperHasPending());
  Elapse(10'000);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(PortMappingRequestCount(), 1u);
  // A request filed later starts the cycle again.
  PortMapperHandle again = PortMapperStart(ParseAddress("192.168.1.20", 8081), kPortMapTcp);
  ASSERT_TRUE(ElapseUntilCall(2000));
  EXPECT_EQ(calls[1].port, 8080u);
}

}  // namespace
}  // namespace bh
