// Every hook the whole program registers before main uses a key of the
// table, so the table is the order in which start-up, loop exit and
// shutdown run.
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/HookKeys.h"

namespace bh {
namespace {

TEST(HookKeys, EveryRegisteredKeyIsInTheTableAndEveryTableKeyIsRegistered) {
  Application& app = GetApplication();
  const struct {
    HookList list;
    const char* name;
  } lists[] = {{HookList::Startup, "start-up"},
               {HookList::Quit, "quit"},
               {HookList::LoopExit, "loop exit"},
               {HookList::Shutdown, "shutdown"},
               {HookList::Terminate, "terminate"}};
  for (const auto& list : lists) {
    const std::vector<uint32_t> keys = app.GetHookKeys(list.list);
    for (uint32_t key : keys) {
      EXPECT_TRUE(IsKnownHookKey(list.list, key)) << list.name << " hook key " << key << " is not in the table";
    }
    // A table entry nobody registers is a stale line that misleads.
    const std::set<uint32_t> registered(keys.begin(), keys.end());
    for (const HookKeyEntry& entry : kHookKeyTable) {
      if (entry.list != list.list) continue;
      EXPECT_TRUE(registered.count(entry.key)) << list.name << " key " << entry.key << " (" << entry.owner
                                               << ") is in the table but not registered";
    }
  }
}

}  // namespace
}  // namespace bh
