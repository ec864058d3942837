#pragma once
// The property keys, message ids and type ids of the file layer, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "base/BaseIds.h"

// files/dirs/PollDirectory
namespace bh {
// The modes of WatchOrPollDirectory; any other value is a plain watch.
inline constexpr uint32_t kPollMode = 0x7C9C607Cu;
inline constexpr uint32_t kWatchOrPollMode = 0x05E705D2u;
}  // namespace bh

// files/whole/FreeFilePath
namespace bh {
// The numbering mode that starts the numbers at a random value; any other
// mode starts them at 0.
inline constexpr uint32_t kRandomNumbering = 0x3572511au;
}  // namespace bh

// files/system/IFileSys
namespace bh {
// Rename mode that skips the checks of the target; the system refuses an
// existing target by itself then.
inline constexpr uint32_t kNoTargetCheckId = 0xce6a75f3u;
}  // namespace bh

// files/stream/ObjectTreeStream
namespace bh {
// The property keys under which a settings store's top object keeps its
// three selection Values.
inline constexpr uint32_t kSavePropertiesKey = 0x2f210e5fu;
inline constexpr uint32_t kChildFilterKey = 0x97e3dd19u;
inline constexpr uint32_t kSaveFilterKey = 0x3eb37b98u;
}  // namespace bh
