#pragma once
// What the certificate, consensus and microdescriptor downloads share: their
// property keys, the order numbers their list hands out, and their display
// texts. Main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/HashName.h"
#include "core/object/Value.h"

namespace bh {
struct IObj;
}

namespace bh::download {

inline constexpr uint32_t kRunningKey = BH_ID("running");
inline constexpr uint32_t kErrorKey = BH_ID("error");
inline constexpr uint32_t kOrderKey = BH_ID("order");
inline constexpr uint32_t kStopMsKey = BH_ID("stop_ms");
// Marks the order number of a download that runs.
inline constexpr uint64_t kStartedBit = uint64_t{1} << 63;

// The next order number of the list that owns a download (0 without one).
uint64_t NextOrder(IObj* list);
// The status text of a download that does not run: its error's text, or
// `idle` when it ended well.
Value EndedStatusText(const Value& error, std::string_view idle);
// "<title>\n<endpoint>", and the endpoint's country on a third line.
std::string Tooltip(std::string_view title, const std::string& location);

}  // namespace bh::download
