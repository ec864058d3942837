#pragma once
// Class keys, property keys, messages and relay flag bits of the onion
// directory, written once for every file of the directory.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::dirkey {

// Class keys (the `type` of each directory object).
inline constexpr uint32_t kDirectory = BH_ID("directory");
inline constexpr uint32_t kEntries = BH_ID("directory_entries");
inline constexpr uint32_t kEntry = BH_ID("directory_entry");

// Relay row keys.
inline constexpr uint32_t kType = BH_ID("type");
inline constexpr uint32_t kLocation4 = BH_ID("location4");
inline constexpr uint32_t kLocation6 = BH_ID("location6");
inline constexpr uint32_t kIdHash = BH_ID("idhash");
inline constexpr uint32_t kMdHash = BH_ID("mdhash");
inline constexpr uint32_t kDirPort = BH_ID("dirport");
inline constexpr uint32_t kFlags = BH_ID("flags");
inline constexpr uint32_t kBandwidth = BH_ID("bandwidth");
inline constexpr uint32_t kMd = BH_ID("md");
inline constexpr uint32_t kPubKey = BH_ID("pubkey");
inline constexpr uint32_t kEdPubKey = BH_ID("edpubkey");
inline constexpr uint32_t kFamily = BH_ID("family");
inline constexpr uint32_t kNextAttemptTime = BH_ID("next_attempt_time");
inline constexpr uint32_t kRetryAttemptCount = BH_ID("retry_attempt_count");
inline constexpr uint32_t kLocationCode = BH_ID("location_code");
inline constexpr uint32_t kIndexRemover = BH_ID("index_remover");
inline constexpr uint32_t kMissingMdCount = BH_ID("missing_md_count");
inline constexpr uint32_t kSavedKeys = BH_ID("saved_keys");

// Display keys.
inline constexpr uint32_t kDName = BH_ID("d_name");
inline constexpr uint32_t kSName = BH_ID("s_name");
inline constexpr uint32_t kDStatus = BH_ID("d_status");
inline constexpr uint32_t kSStatus = BH_ID("s_status");
inline constexpr uint32_t kDFlags = BH_ID("d_flags");
inline constexpr uint32_t kSFlags = BH_ID("s_flags");
inline constexpr uint32_t kDBandwidth = BH_ID("d_bandwidth");
inline constexpr uint32_t kSBandwidth = BH_ID("s_bandwidth");
inline constexpr uint32_t kDLocation = BH_ID("d_location");
inline constexpr uint32_t kSLocation = BH_ID("s_location");
inline constexpr uint32_t kTtLocation = BH_ID("tt_location");

// Messages.
inline constexpr uint32_t kOnNodesChanged = BH_ID("on_nodes_changed");

}  // namespace bh::dirkey

namespace bh::relayflag {
inline constexpr uint32_t kExit = 0x01;
inline constexpr uint32_t kFast = 0x02;
inline constexpr uint32_t kGuard = 0x04;
inline constexpr uint32_t kHsDir = 0x08;
inline constexpr uint32_t kRunning = 0x10;
inline constexpr uint32_t kStable = 0x20;
inline constexpr uint32_t kV2Dir = 0x40;
inline constexpr uint32_t kHasDirPort = 0x80000000u;
}  // namespace bh::relayflag
