#pragma once
// Property keys, message ids and type ids of the site library. Most are the
// HashName of their name; the few known only by their id are given as such.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::library {

// Services and types.
inline constexpr uint32_t kLibraryService = BH_ID("library");
inline constexpr uint32_t kTypeLibrary = BH_ID("library");
inline constexpr uint32_t kTypeRootFolder = BH_ID("library_root_folder");
inline constexpr uint32_t kTypeFolder = BH_ID("library_folder");
inline constexpr uint32_t kTypeFile = BH_ID("library_file");
static_assert(kTypeLibrary == 0x796C793Au && kTypeRootFolder == 0x47492C58u);
static_assert(kTypeFolder == 0x5354DF75u && kTypeFile == 0x0B5C20F9u);

// Properties.
inline constexpr uint32_t kType = BH_ID("type");
inline constexpr uint32_t kName = BH_ID("name");
inline constexpr uint32_t kRootVname = BH_ID("root_vname");
inline constexpr uint32_t kVname = BH_ID("vname");
inline constexpr uint32_t kPageType = BH_ID("page_type");
inline constexpr uint32_t kHasPage = BH_ID("has_page");
inline constexpr uint32_t kProtection = BH_ID("protection");
inline constexpr uint32_t kProtectionSub = BH_ID("protection_sub");
inline constexpr uint32_t kProtectionSettings = BH_ID("protection_settings");
inline constexpr uint32_t kUseHttps = 0x4C401E16u;
inline constexpr uint32_t kHttpPort = BH_ID("http_port");
inline constexpr uint32_t kHttpsPort = BH_ID("https_port");
inline constexpr uint32_t kDisabled = BH_ID("disabled");
inline constexpr uint32_t kPurgeType = BH_ID("purge_type");
inline constexpr uint32_t kPurgeProtection = BH_ID("purge_protection");
inline constexpr uint32_t kPurgeDisabled = BH_ID("purge_disabled");
inline constexpr uint32_t kIsRootItem = BH_ID("is_root_item");
inline constexpr uint32_t kIsSite = BH_ID("is_site");
inline constexpr uint32_t kIsFile = BH_ID("is_file");
inline constexpr uint32_t kIsLink = BH_ID("is_link");
inline constexpr uint32_t kIsDirectory = BH_ID("is_directory");
inline constexpr uint32_t kPrescan = BH_ID("prescan");
inline constexpr uint32_t kFileId = BH_ID("file_id");
inline constexpr uint32_t kLmtime = BH_ID("lmtime");
inline constexpr uint32_t kShared = BH_ID("shared");
inline constexpr uint32_t kScanning = BH_ID("scanning");
inline constexpr uint32_t kScanCountdown = BH_ID("scan_countdown");
inline constexpr uint32_t kRescanPending = 0xFA4452E7u;
inline constexpr uint32_t kError = BH_ID("error");
inline constexpr uint32_t kDevice = BH_ID("device");
inline constexpr uint32_t kPageInfo = BH_ID("page_info");
inline constexpr uint32_t kCancelPageDb = BH_ID("cancel_page_db");
inline constexpr uint32_t kFullPath = BH_ID("full_path");
inline constexpr uint32_t kFiletypes = BH_ID("filetypes");
inline constexpr uint32_t kEffectiveType = 0x29538d75u;
inline constexpr uint32_t kUrl = BH_ID("url");
inline constexpr uint32_t kSiteUrl = BH_ID("site_url");
inline constexpr uint32_t kSitePath = BH_ID("site_path");
inline constexpr uint32_t kFile = BH_ID("file");
inline constexpr uint32_t kInnerId = BH_ID("inner_id");
inline constexpr uint32_t kOuterId = BH_ID("outer_id");
inline constexpr uint32_t kHashKey = BH_ID("hash_key");
inline constexpr uint32_t kHashRoot = BH_ID("hash_root");
inline constexpr uint32_t kHashField = BH_ID("hash_field");
inline constexpr uint32_t kNeedHash = BH_ID("need_hash");
inline constexpr uint32_t kGroups = BH_ID("groups");
inline constexpr uint32_t kSize = BH_ID("size");
inline constexpr uint32_t kCompleteBytes = BH_ID("complete_bytes");
inline constexpr uint32_t kCompletePieces = 0x1bf4e5b6u;
inline constexpr uint32_t kIncomplete = BH_ID("incomplete");
inline constexpr uint32_t kBitfield = BH_ID("bitfield");
inline constexpr uint32_t kLastReset = BH_ID("last_reset");
inline constexpr uint32_t kPieceSize = 0xaea73045u;
inline constexpr uint32_t kLastPieceSize = 0xbaf57ed8u;
inline constexpr uint32_t kShareSummary = BH_ID("share_summary");
inline constexpr uint32_t kHashing = BH_ID("hashing");
inline constexpr uint32_t kHashingBytes = BH_ID("hashing_bytes");
inline constexpr uint32_t kFileFlag = 0x2b6ade53u;
inline constexpr uint32_t kFoldersInner = BH_ID("folders_inner");
inline constexpr uint32_t kFilesInner = BH_ID("files_inner");
inline constexpr uint32_t kBytesInner = BH_ID("bytes_inner");
inline constexpr uint32_t kInnerScanning = BH_ID("inner_scanning");
inline constexpr uint32_t kInnerScanWaiting = 0x2b1baab9u;
inline constexpr uint32_t kCancelIndex = BH_ID("cancel_index");
inline constexpr uint32_t kRunning = BH_ID("running");
inline constexpr uint32_t kCancelInitScan = BH_ID("cancel_init_scan");
inline constexpr uint32_t kSavedKeys = 0x2F210E5Fu;
inline constexpr uint32_t kLoadStatus = BH_ID("load_status");
inline constexpr uint32_t kConfigPath = BH_ID("config_path");
inline constexpr uint32_t kGroupName = BH_ID("group_name");
inline constexpr uint32_t kGroupId = BH_ID("group_id");
inline constexpr uint32_t kTime = 0x7c9e7894u;
static_assert(kName == 0x7C9B0C46u && kPageType == 0x58BFE2E3u && kProtection == 0x1E806FECu);
static_assert(kProtectionSub == 0x48049695u && kDisabled == 0x6B617C3Du && kIsLink == 0xA997E6EEu);
static_assert(kPrescan == 0xC28AB611u && kFileId == 0xAC3CD711u && kShared == 0x1BB15C9Cu);
static_assert(kScanning == 0x4C547516u && kRescanPending == 0xFA4452E7u && kError == 0x0F6321EFu);
static_assert(kPageInfo == 0x58B9AAADu && kCancelPageDb == 0xA503DBACu && kFullPath == 0xD23CCF84u);
static_assert(kRunning == 0x641EE346u && kFile == 0x7C96CB25u && kSitePath == 0x00F65BA6u);
static_assert(kGroupName == 0x607882D2u && kGroupId == 0xDD0FDBBEu && kFiletypes == 0xB053E87Au);

// Site objects of the web application (read only here).
inline constexpr uint32_t kStatus = BH_ID("status");
inline constexpr uint32_t kSiteError = 0xbfe70fbcu;
inline constexpr uint32_t kUpdatingHost = BH_ID("updating_host");
inline constexpr uint32_t kListenEntries = BH_ID("listen_entries");
inline constexpr uint32_t kIsPendingStatus = BH_ID("is_pending_status");

// Display cells.
inline constexpr uint32_t kDStatus = BH_ID("d_status");
inline constexpr uint32_t kDStatusColor = BH_ID("d_status_color");
inline constexpr uint32_t kDColor = BH_ID("d_color");
inline constexpr uint32_t kSStatus = BH_ID("s_status");
inline constexpr uint32_t kSProtection = BH_ID("s_protection");
inline constexpr uint32_t kDProtection = BH_ID("d_protection");
inline constexpr uint32_t kSName = BH_ID("s_name");
inline constexpr uint32_t kDName = BH_ID("d_name");
inline constexpr uint32_t kTtName = BH_ID("tt_name");
inline constexpr uint32_t kSSize = BH_ID("s_size");
inline constexpr uint32_t kDSize = BH_ID("d_size");

// Messages.
inline constexpr uint32_t kMsgAdd = BH_ID("add");
inline constexpr uint32_t kMsgRefresh = BH_ID("refresh");
inline constexpr uint32_t kMsgWeakRefresh = BH_ID("weak_refresh");
inline constexpr uint32_t kMsgChangedPage = BH_ID("changed_page");
inline constexpr uint32_t kMsgPathsRemoved = BH_ID("paths_removed");
inline constexpr uint32_t kMsgStart = BH_ID("start");
inline constexpr uint32_t kMsgStop = BH_ID("stop");
inline constexpr uint32_t kMsgNewFile = BH_ID("new_file");
inline constexpr uint32_t kMsgFullScanDeep = BH_ID("full_scan_deep");
inline constexpr uint32_t kMsgClearWatchDeep = BH_ID("clear_watch_deep");
inline constexpr uint32_t kMsgScanSoonDeep = BH_ID("scan_soon_deep");
inline constexpr uint32_t kMsgScanSoon = BH_ID("scan_soon");
inline constexpr uint32_t kMsgScan = BH_ID("scan");
static_assert(kMsgAdd == 0x0B885CCEu && kMsgRefresh == 0x3E3DB654u && kMsgWeakRefresh == 0xD647009Bu);
static_assert(kMsgChangedPage == 0x6753B98Bu && kMsgPathsRemoved == 0x00631EF6u);
static_assert(kMsgStart == 0x106149D3u && kMsgStop == 0x7C9E1B4Bu && kMsgNewFile == 0x7B3D712Eu);
static_assert(kMsgFullScanDeep == 0x3BD43919u && kMsgClearWatchDeep == 0xE5CE07BFu);
static_assert(kMsgScanSoonDeep == 0xE2722FA5u && kMsgScanSoon == 0xD5D929C8u && kMsgScan == 0x7C9DD12Au);

// Application states.
inline constexpr uint32_t kStateRunning = BH_ID("running");
inline constexpr uint32_t kStateTerminating = BH_ID("terminating");
inline constexpr uint32_t kStateQuitting = BH_ID("quitting");

}  // namespace bh::library
