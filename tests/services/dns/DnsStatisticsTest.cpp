// The DNS server's query meters over time and their statistics file.
#include <gtest/gtest.h>

#include "core/app/ProcessEntry.h"
#include "core/registry/GenericObjects.h"
#include "net/bandwidth/StatisticsStore.h"
#include "services/dns/DnsServer.h"
#include "tests/files/system/TempFolder.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

std::string DnsQueryOf(const std::string& name, uint16_t type) {
  std::string q = {'\x12', '\x34', '\x01', '\0', '\0', '\1', '\0', '\0', '\0', '\0', '\0', '\0'};
  size_t start = 0;
  while (start < name.size()) {
    const size_t dot = name.find('.', start);
    const size_t end = dot == std::string::npos ? name.size() : dot;
    q.push_back(char(end - start));
    q.append(name, start, end - start);
    start = end + 1;
  }
  q.push_back('\0');
  q += {char(type >> 8), char(type & 0xFF), '\0', '\1'};
  return q;
}

class DnsStatisticsTest : public test::NetLoopTest {
 protected:
  DnsStatisticsTest() {
    PropertyMap properties;
    properties.Set(Value(BH_ID("config_path")), Value(StringList(folder.Path())));
    app_ = ContainerObject::Create(std::move(properties), ConstructionStack{});
    SetAppObject(app_.Get());
    clock->AdvanceMilliseconds(1000 - MonotonicMilliseconds() % 1000);
  }
  ~DnsStatisticsTest() override { SetAppObject(nullptr); }

  static constexpr const char* kFile = "0_storage/statistics/stats_dns.dat";
  test::TempFolder folder;
  InterfacePtr<IObj> app_;
};

TEST_F(DnsStatisticsTest, QueryMetersGoToTheirFileAndComeBack) {
  {
    DnsServer server;
    server.StartStatistics();
    EXPECT_FALSE(folder.Exists(kFile));
    const std::pair<uint16_t, int> queries[] = {{1, 3}, {28, 1}, {2, 1}, {15, 2}, {6, 1}};
    for (const auto& [type, count] : queries) {
      for (int i = 0; i < count; ++i) (void)server.ProcessQuery(DnsQueryOf("example.org", type));
    }
    EXPECT_EQ(server.Meters().Get(DnsMeter::A), 3u);
    clock->AdvanceMilliseconds(2000);
  }
  ASSERT_TRUE(folder.Exists(kFile));
  {
    DnsServer server;
    server.StartStatistics();
    const std::pair<DnsMeter, uint32_t> counted[] = {{DnsMeter::A, 3}, {DnsMeter::Aaaa, 1}, {DnsMeter::Ns, 1},
                                                     {DnsMeter::Soa, 1}, {DnsMeter::Other, 2}};
    for (const auto& [meter, count] : counted) {
      const TrafficSeries& finest = server.QueryMeter(meter).Series()[0];
      ASSERT_EQ(finest.Size(), 2u);
      EXPECT_EQ(finest.At(1), count * 3600u);
      EXPECT_EQ(finest.At(0), 0u);
    }
  }
  // One changed byte: nothing loads.
  std::string bytes = folder.Read(kFile);
  bytes[bytes.size() - 5] ^= 0x40;
  folder.Write(kFile, bytes);
  DnsServer damaged;
  damaged.StartStatistics();
  EXPECT_TRUE(damaged.QueryMeter(DnsMeter::A).Series()[0].Points().empty());
}

TEST_F(DnsStatisticsTest, AMissingKindStartsEmpty) {
  TrafficMeter a(2000, 4096, 3600);
  a.AddBytes(1);
  clock->AdvanceMilliseconds(1000);
  PropertyMap map;
  map.Set(Value(BH_ID("a")), Value(a.Save(MeterNow(), UnixTimeNow())));
  folder.MakeFolder("0_storage");
  folder.MakeFolder("0_storage/statistics");
  folder.Write(kFile, EncodeStatisticsFile("stats_dns", map));
  DnsServer server;
  server.StartStatistics();
  EXPECT_EQ(server.QueryMeter(DnsMeter::A).Series()[0].At(0), 3600u);
  EXPECT_TRUE(server.QueryMeter(DnsMeter::Soa).Series()[0].Points().empty());
  // Another store's file of the same map does not load.
  folder.Write(kFile, EncodeStatisticsFile("bandwidth_server", map));
  DnsServer other;
  other.StartStatistics();
  EXPECT_TRUE(other.QueryMeter(DnsMeter::A).Series()[0].Points().empty());
}

}  // namespace
}  // namespace bh
