// The compression table follows the settings store: a reported change is
// applied after a short pause that a burst of changes shares, and a regular
// rebuild catches whatever else changed. Time is the manual clock's.
#include "net/http/CompressionTableWatch.h"

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "net/http/CompressionTable.h"
#include "net/http/HttpServerSettings.h"
#include "net/settings/NetworkSettings.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

class CompressionTableWatchTest : public test::LoopTest {
 protected:
  CompressionTableWatchTest() : saved_(CurrentCompressionSettings()) {
    CreateNetworkSettingsObjects();
    DeclareHttpServerSettings();
  }
  ~CompressionTableWatchTest() override {
    StopCompressionTableWatch();
    DestroyNetworkSettingsObjects();
    CurrentCompressionSettings() = saved_;
    RebuildCompressionTable();
  }

  void Set(const char* name, Value value) { SetNetworkSetting(Value(HashName(name)), std::move(value)); }
  // Moves the clock on and runs what became due. Clock reads never repeat a
  // value, so a check just after a due time leaves a millisecond's room.
  void Advance(uint64_t milliseconds) {
    clock->AdvanceMilliseconds(milliseconds);
    for (int i = 0; i < 100 && app.RunDueTimedTask(); ++i) {
    }
  }
  static bool Gzips(const char* type) { return ProcessCompressionTable().IsCompressible("gzip", type); }

 private:
  CompressionSettings saved_;
};

TEST_F(CompressionTableWatchTest, AReportedChangeIsAppliedAfterAQuarterSecond) {
  Set("httpserver_compression", Value(1u));
  Set("httpserver_compression_gzip", Value(1u));
  StartCompressionTableWatch(app);
  EXPECT_TRUE(Gzips("text/html"));
  EXPECT_EQ(app.TimedTaskCount(), 1u);  // the regular rebuild only

  // A burst of changes, as a configuration being applied makes, waits for
  // one rebuild 250 ms after its first report.
  Set("httpserver_compression_gzip_mimetypes", Value("text/css"));
  Advance(100);
  Set("httpserver_compression_gzip_level", Value(3u));
  EXPECT_EQ(app.TimedTaskCount(), 2u);
  Advance(149);
  EXPECT_TRUE(Gzips("text/html"));
  Advance(2);
  EXPECT_FALSE(Gzips("text/html"));
  EXPECT_TRUE(Gzips("text/css"));
  EXPECT_EQ(CurrentCompressionSettings().gzipLevel, 3);

  // Switching the master off empties the table, which also stops the
  // reading of "accept-encoding".
  Set("httpserver_compression", Value(0u));
  Advance(251);
  EXPECT_TRUE(ProcessCompressionTable().Empty());
  EXPECT_EQ(app.TimedTaskCount(), 1u);
}

TEST_F(CompressionTableWatchTest, TheTableIsRebuiltEveryTenSecondsAndTheWatchStops) {
  StartCompressionTableWatch(app);
  EXPECT_TRUE(ProcessCompressionTable().Empty());
  // A table changed behind the store's back is put right by the next
  // regular rebuild.
  CurrentCompressionSettings().enabled = CurrentCompressionSettings().gzipEnabled = 1;
  RebuildCompressionTable();
  Advance(9999);
  EXPECT_TRUE(Gzips("text/plain"));
  Advance(2);
  EXPECT_TRUE(ProcessCompressionTable().Empty());
  EXPECT_EQ(app.TimedTaskCount(), 1u);

  StopCompressionTableWatch();
  EXPECT_EQ(app.TimedTaskCount(), 0u);
  Set("httpserver_compression", Value(1u));
  EXPECT_EQ(app.TimedTaskCount(), 0u);
}

}  // namespace
}  // namespace bh
