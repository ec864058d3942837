#pragma once
// The process's display-unit settings: one UnitSettings on the application's
// main loop, its settings in the application settings (base/settings), run
// by a start-up hook and stopped by a shutdown hook.
namespace bh {

class UnitSettings;
class UnitSettingsHost;

// The host of the process: settings from the application settings, timed
// tasks on the process's Application, time from the program's monotonic clock.
UnitSettingsHost& GetProcessUnitSettingsHost();
UnitSettings& GetProcessUnitSettings();

}  // namespace bh
