#pragma once
// Property ids and type names shared by the site front, the reply writers
// and the session objects. Ids are the HashName of the property's name
// unless a number of its own is given.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::front {

// Of the site object.
inline constexpr uint32_t kServerSettings = 0x76d9278cu;  // map: the site's server.txt over the server-wide one
// map: the keys of the site's own server.txt alone
inline constexpr uint32_t kSiteServerSettings = HashName("site_server_settings");
inline constexpr uint32_t kSslRedir = 0xc709a76cu;        // bool: plain HTTP goes to HTTPS

// Of a visitor's session object.
inline constexpr uint32_t kPushCookie = 0xeb553c3eu;  // bool: send the cookie with the next reply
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
inline constexpr uint32_t kReadySince = 0xb24ba5b7u;
// Status maps the certificate and dynamic-DNS services keep on the site.
inline constexpr uint32_t kAcmeStatus = 0x781dc39eu;
inline constexpr uint32_t kDdnsStatus4 = 0xf6e5c425u;
inline constexpr uint32_t kDdnsStatus6 = 0xf6e5c427u;
// Told to the dynamic-DNS service when a site starts.
inline constexpr uint32_t kMsgDdnsRefresh = 0x3e3db654u;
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
inline constexpr uint32_t kCurrentCertPem = 0x4c401e16u;
inline constexpr uint32_t kCurrentCertKey = HashName("current_cert_key");
inline constexpr uint32_t kHttpsCert = HashName("https_cert");
inline constexpr uint32_t kRlKey = HashName("rlkey");
inline constexpr uint32_t kRlKeyB = HashName("rlkeyb");
inline constexpr uint32_t kRlKey2 = HashName("rlkey2");
inline constexpr uint32_t kRlKey2B = HashName("rlkey2b");

// Messages.
inline constexpr uint32_t kMsgLevelId = 0x717acd6au;
inline constexpr uint32_t kMsgLevelName = 0xbb668f7eu;
inline constexpr uint32_t kMsgEnumLevels = 0xae9ebb24u;
inline constexpr uint32_t kMsgReload = 0x192be55cu;
inline constexpr uint32_t kMsgFeedsUpdate = 0x5b72daceu;
inline constexpr uint32_t kMsgFeedsAdd = 0xe1ff28b4u;
inline constexpr uint32_t kMsgChatsUpdate = 0x904badfau;
inline constexpr uint32_t kMsgPrefixForViewer = 0x73cb5666u;
inline constexpr uint32_t kMsgPrefixForPath = 0x06ee70deu;
inline constexpr uint32_t kMsgPrefixesOfUser = 0x6f83432au;
inline constexpr uint32_t kMsgAllPrefixes = 0x320ada5fu;

// Of a connection: the exchange runs over TLS.
inline constexpr uint32_t kIsSsl = 0x0523c132u;

}  // namespace bh::front
