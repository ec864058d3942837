#include "app/log/PortMappingLog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings/AppSettings.h"
#include "core/object/IProp.h"
#include "services/portmap/PortMapper.h"
#include "services/portmap/PortMapSettings.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

class PortMappingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPortMapper();
    CreateSettingsObjects();
    DefinePortMapSettings();
    log = CreatePortMappingLog(nullptr);
    events = CastTo<IEventLog>(log.Get());
  }
  void TearDown() override {
    if (log) CastTo<ISetup>(log.Get())->Destroy(PropertyMap());
    ResetPortMapper();
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string& line : events->GetLines()) texts.push_back(line.substr(line.find("]  ") + 3));
    return texts;
  }

  test::ScopedManualClock clock;
  InterfacePtr<IObj> log;
  IEventLog* events = nullptr;
};

TEST_F(PortMappingLogTest, TakesTheManagersEventsAtItsLevel) {
  EXPECT_EQ(events->GetLogId(), 0x68598dacu);
  EXPECT_EQ(events->GetLevel(), 2u);
  EXPECT_EQ(events->GetMaxLines(), 2000u);
  EXPECT_EQ(CastTo<IProp>(log.Get())->Get(Value(HashName("name"))).AsUInt32(), HashName("upnp"));
  const Value& schema = GetSettingsSchema()->GetRef(Value(kUpnpLogLinesSetting));
  ASSERT_EQ(schema.GetList().size(), 7u);
  EXPECT_EQ(schema.GetList()[4].GetString(), "UPNP Log Lines");
  EXPECT_EQ(schema.GetList()[6].GetString(), "Event Logging");

  NotifyPortMappingListeners(2, [] { return std::string("detail"); });
  const std::vector<std::string> all = events->GetLines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].rfind("  *** ", 0), 0u);  // the date line comes first
  EXPECT_EQ(Texts().back(), "detail");

  StoreSetting(kUpnpLogLevelSetting, Value(1));
  EXPECT_EQ(Texts().back(), "log detail level set to 1");
  bool built = false;
  NotifyPortMappingListeners(2, [&] {
    built = true;
    return std::string("hidden");
  });
  EXPECT_FALSE(built) << "a line above the level is never built";
  NotifyPortMappingListeners(1, [] { return std::string("NAT-PMP mapped TCP port 80 on gateway 192.168.1.1"); });
  EXPECT_EQ(Texts().back(), "NAT-PMP mapped TCP port 80 on gateway 192.168.1.1");

  // Destroyed, it no longer listens.
  const size_t count = events->GetLines().size();
  CastTo<ISetup>(log.Get())->Destroy(PropertyMap());
  NotifyPortMappingListeners(0, [] { return std::string("after"); });
  EXPECT_LE(events->GetLines().size(), count);
  log = nullptr;
}

}  // namespace
}  // namespace bh
