#pragma once
// A folder listing with a brake, for long background scans: batches are
// held back so that the scan uses the disk for at most a share of each
// window of 1,020 ms and delivers at most a budget of names per window.
// The share (percent) and the budget (names) are read afresh for every
// batch. Otherwise it is EnumDirectory's names form.
#include <cstdint>
#include <functional>

#include "files/dirs/EnumDirectory.h"

namespace bh {

using PaceSetting = std::function<uint32_t()>;

inline constexpr uint32_t kPaceWindowMs = 1020;

// How long a batch waits: 0 to deliver it now, else milliseconds.
// `elapsed` is the time since the window started and `delivered` the names
// of the window including this batch's.
uint32_t PacedDeliveryDelay(uint32_t elapsedMs, uint32_t delivered, uint32_t sharePercent, uint32_t budget);

// Both settings must be set. The cancel callable withdraws a held batch and
// cancels the listing.
CancelCallable EnumDirectoryPaced(const ComponentPath& path, HiddenEntries hidden, uint64_t batchLimit,
                                  PaceSetting share, PaceSetting budget, EnumNamesCompletion completion);

}  // namespace bh
