// Every hook the whole program registers before main uses a key of the
// table, so the table is the order in which start-up, loop exit and
// shutdown run.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/Application.h"
#include "core/app/HookKeys.h"

namespace bh {
namespace {

struct HookListName {
  HookList list;
  const char* name;
};
constexpr HookListName kHookLists[] = {{HookList::Startup, "start-up"},
                                       {HookList::Quit, "quit"},
                                       {HookList::LoopExit, "loop exit"},
                                       {HookList::Shutdown, "shutdown"},
                                       {HookList::Terminate, "terminate"}};

// The keys as registered before main, taken before any test runs: tests of
// the application's end run and use up its lists.
std::map<HookList, std::vector<uint32_t>>& KeysBeforeTests() {
  static std::map<HookList, std::vector<uint32_t>> keys;
  return keys;
}

class HookKeySnapshot : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const HookListName& list : kHookLists) KeysBeforeTests()[list.list] = GetApplication().GetHookKeys(list.list);
  }
};

[[maybe_unused]] ::testing::Environment* const kHookKeySnapshot =
    ::testing::AddGlobalTestEnvironment(new HookKeySnapshot);

TEST(HookKeys, EveryRegisteredKeyIsInTheTableAndEveryTableKeyIsRegistered) {
  for (const HookListName& list : kHookLists) {
    const std::vector<uint32_t>& keys = KeysBeforeTests()[list.list];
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
