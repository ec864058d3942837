#pragma once
// Property ids and type names shared by the site front, the reply writers
// and the session objects. Ids are the HashName of the property's name
// unless a number of its own is given.
#include <cstdint>

#include "core/object/HashName.h"
#include "web/WebIds.h"

namespace bh::front {

// map: the keys of the site's own server.txt alone
inline constexpr uint32_t kSiteServerSettings = HashName("site_server_settings");

inline constexpr uint32_t kName = HashName("name");   // the raw session identifier bytes
static_assert(kName == 0x7c9b0c46u);

}  // namespace bh::front

namespace bh::front {

inline constexpr uint32_t kTypeSite = HashName("site");
static_assert(kTypeSite == 0x7c9ded1au);
inline constexpr uint32_t kTypeSessions = HashName("sessions");
static_assert(kTypeSessions == 0x109da01cu);
inline constexpr uint32_t kTypeUsers = HashName("users");
inline constexpr uint32_t kTypeFeeds = HashName("feeds");
inline constexpr uint32_t kTypeChats = HashName("chats");

inline constexpr uint32_t kType = HashName("type");
inline constexpr uint32_t kPath = HashName("path");
inline constexpr uint32_t kRunning = HashName("running");
inline constexpr uint32_t kPurge = HashName("purge");
inline constexpr uint32_t kHttpsPort = HashName("https_port");
// Status maps the certificate and dynamic-DNS services keep on the site.
using ids::kAcmeStatus;
inline constexpr uint32_t kLayoutSettings = HashName("layout_settings");
inline constexpr uint32_t kStatsSettings = HashName("stats_settings");
inline constexpr uint32_t kProtectionSettings = HashName("protection_settings");
inline constexpr uint32_t kUrlWhitelist = HashName("url_whitelist");
inline constexpr uint32_t kContentBlacklist = HashName("content_blacklist");
inline constexpr uint32_t kNoCache = HashName("no_cache");
inline constexpr uint32_t kProtection = HashName("protection");
inline constexpr uint32_t kProtectionUserDir = HashName("protection_user_dir");
inline constexpr uint32_t kProtectionOtherUserDir = HashName("protection_other_user_dir");
inline constexpr uint32_t kProxies = HashName("proxies");
inline constexpr uint32_t kTemplates = HashName("templates");
inline constexpr uint32_t kCustomHtml = HashName("custom_html");
inline constexpr uint32_t kCustomCss = HashName("custom_css");
using ids::kCurrentCertPem;
inline constexpr uint32_t kCurrentCertKey = HashName("current_cert_key");
inline constexpr uint32_t kHttpsCert = HashName("https_cert");
inline constexpr uint32_t kRlKey = HashName("rlkey");
inline constexpr uint32_t kRlKeyB = HashName("rlkeyb");
inline constexpr uint32_t kRlKey2 = HashName("rlkey2");
inline constexpr uint32_t kRlKey2B = HashName("rlkey2b");

// Messages.
using ids::kMsgLevelId;
using ids::kMsgLevelName;
using ids::kMsgReload;

// Of a connection: the exchange runs over TLS.
using ids::kIsSsl;

}  // namespace bh::front
