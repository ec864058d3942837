#pragma once
// Property and message ids of the bandwidth service, its groups and the
// per-user accounting objects it configures.
#include <cstdint>

#include "core/object/HashName.h"
#include "net/NetIds.h"

namespace bh::bwkey {

inline constexpr uint32_t kBandwidthType = BH_ID("bandwidth");
inline constexpr uint32_t kGroupType = BH_ID("bandwidth_group");
inline constexpr uint32_t kUserType = BH_ID("user");
inline constexpr uint32_t kType = BH_ID("type");
inline constexpr uint32_t kName = BH_ID("name");
inline constexpr uint32_t kPurge = BH_ID("purge");
inline constexpr uint32_t kRunning = BH_ID("running");
inline constexpr uint32_t kThrottles = BH_ID("throttles");
inline constexpr uint32_t kMode = BH_ID("mode");
inline constexpr uint32_t kRate = BH_ID("rate");
inline constexpr uint32_t kStIn = BH_ID("st_in");
inline constexpr uint32_t kStOut = BH_ID("st_out");
inline constexpr uint32_t kThrottleGroup = BH_ID("throttle_group");
inline constexpr uint32_t kInLimit = BH_ID("in_limit");
inline constexpr uint32_t kOutLimit = BH_ID("out_limit");
inline constexpr uint32_t kInUserLimit = BH_ID("in_user_limit");
inline constexpr uint32_t kOutUserLimit = BH_ID("out_user_limit");
inline constexpr uint32_t kInConnShare = BH_ID("in_conn_share");
inline constexpr uint32_t kOutConnShare = BH_ID("out_conn_share");
inline constexpr uint32_t kInPrioGroup = BH_ID("in_prio_group");
inline constexpr uint32_t kOutPrioGroup = BH_ID("out_prio_group");
inline constexpr uint32_t kSid = BH_ID("sid");
inline constexpr uint32_t kSiteName = BH_ID("site_name");
inline constexpr uint32_t kConnectionCount = BH_ID("connection_count");
inline constexpr uint32_t kLoadStatus = BH_ID("load_status");
inline constexpr uint32_t kConfigPath = BH_ID("config_path");

// Messages.
inline constexpr uint32_t kReload = BH_ID("reload");
inline constexpr uint32_t kStopAll = BH_ID("stop_all");
inline constexpr uint32_t kTrack = BH_ID("track");

}  // namespace bh::bwkey
