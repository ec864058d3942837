// The process's display-unit settings: its hooks on the process's
// Application, its settings in the application settings, and its re-apply on
// the application's timed tasks, timed by the program's clock.
#include "base/numbers/ProcessUnitSettings.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/numbers/DisplayStyle.h"
#include "base/numbers/UnitSettings.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

namespace s = unit_setting;
constexpr uint64_t kMs = 1'000'000;

// Runs every timed task of the process's application that is due.
void RunDueTasks() {
  for (int i = 0; i < 100 && GetApplication().RunDueTimedTask(); ++i) {
  }
}

TEST(ProcessUnitSettingsDeath, HooksRegisterApplyAndStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedManualClock clock;
        Application& app = GetApplication();
        // The settings objects are made by a start-up hook, empty; what the
        // stores load arrives after it.
        app.RunStartupHooks();
        StoreSetting(s::kBytesThousandsSeparator, Value(","));
        StoreSetting(s::kDecimalCharacter, Value("."));
        StoreSetting(s::kBytesMaximumUnit, Value(3));
        clock->Advance(60 * kMs);
        RunDueTasks();
        std::string seen = std::to_string(GetSettingSchemaEntry(s::kOmitI).GetList().size()) + "|";
        seen += FormatBytesForDisplay(0, 1234567) + "|";
        StoreSetting(s::kBytesMaximumUnit, Value(1));
        clock->Advance(49 * kMs);
        RunDueTasks();
        seen += FormatBytesForDisplay(0, 1234567) + "|";
        clock->Advance(2 * kMs);
        RunDueTasks();
        seen += FormatBytesForDisplay(0, 1234567) + "|" + FormatBytesForDisplay(11, 1234567) + "|";
        // After shutdown the settings are no longer watched.
        app.Shutdown();
        StoreSetting(s::kBytesMaximumUnit, Value(2));
        clock->Advance(100 * kMs);
        RunDueTasks();
        seen += FormatBytesForDisplay(0, 1234567) + "|" + std::to_string(GetProcessUnitSettings().ApplyPending());
        std::fprintf(stderr, "[%s]\n", seen.c_str());
        std::fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[7\\|1.23 M\\|1.23 M\\|1,234 K\\|1,234 K\\|1,234 K\\|0\\]");
}

}  // namespace
}  // namespace bh
