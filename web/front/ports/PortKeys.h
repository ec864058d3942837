#pragma once
// Property ids and type ids of the server settings object, its listeners
// and the site properties they publish. Ids are the HashName of the name.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::ports {

inline constexpr uint32_t kTypePorts = HashName("ports");
inline constexpr uint32_t kTypePort = HashName("port");
static_assert(kTypePorts == 0x10288afdu && kTypePort == 0x7c9c614au);

inline constexpr uint32_t kType = HashName("type");
inline constexpr uint32_t kName = HashName("name");
inline constexpr uint32_t kRunning = HashName("running");
inline constexpr uint32_t kStarting = HashName("starting");
inline constexpr uint32_t kPurge = HashName("purge");
inline constexpr uint32_t kIpMode = HashName("ipmode");
inline constexpr uint32_t kUpnp = HashName("upnp");
inline constexpr uint32_t kReqProc = HashName("req_proc");
inline constexpr uint32_t kConfigPath = HashName("config_path");
inline constexpr uint32_t kNotLoading = HashName("not_loading");

// Of a listener.
inline constexpr uint32_t kEntry = HashName("entry");
inline constexpr uint32_t kSsl = HashName("ssl");
inline constexpr uint32_t kOnionKey = HashName("tor_hs_privkey");
inline constexpr uint32_t kError = HashName("error");
inline constexpr uint32_t kStatus = HashName("status");

// Of a site.
inline constexpr uint32_t kServerSettings = HashName("server_settings");
// The site's own server.txt keys; a site that has none published is read
// through "server_settings".
inline constexpr uint32_t kSiteServerSettings = HashName("site_server_settings");
inline constexpr uint32_t kListenEntries = HashName("listen_entries");
inline constexpr uint32_t kHttpPort = HashName("http_port");
inline constexpr uint32_t kHttpsPort = HashName("https_port");
inline constexpr uint32_t kHttpsCert = HashName("https_cert");

// Outgoing-connection settings, of the server and of each site.
inline constexpr uint32_t kOutIpMode = HashName("out_ipmode");
inline constexpr uint32_t kOutIpMode2 = HashName("out_ipmode_2");
inline constexpr uint32_t kOutProxy = HashName("out_proxy");
inline constexpr uint32_t kOutAddr4 = HashName("out_addr_4");
inline constexpr uint32_t kOutAddr6 = HashName("out_addr_6");
inline constexpr uint32_t kOutInternetClient = HashName("out_internet_client");
inline constexpr uint32_t kOutOnionClient = HashName("out_onion_client");

// Keys of the out-proxy map.
inline constexpr uint32_t kProxyProtocol = HashName("protocol");
inline constexpr uint32_t kProxyAddress = HashName("address");
inline constexpr uint32_t kProxyPort = HashName("port");
inline constexpr uint32_t kProxySsl = HashName("ssl");
inline constexpr uint32_t kProxyResolving = HashName("resolving");
inline constexpr uint32_t kProxyLogin = HashName("login");
inline constexpr uint32_t kProxyPassword = HashName("password");

inline constexpr uint32_t kProtocolTcp = HashName("tcp");

}  // namespace bh::ports
