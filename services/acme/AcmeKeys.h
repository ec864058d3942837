#pragma once
// The property keys and message ids of the ACME client (HashName of the
// names), shared by its source files.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::acme {

inline constexpr uint32_t kRunning = 0x641ee346u;             // "running"
inline constexpr uint32_t kCreateTime = 0x98f7cf47u;          // "create_time"
inline constexpr uint32_t kHost = 0x7c97fe63u;                // "host"
inline constexpr uint32_t kDirUrl = 0x12b20516u;              // "dir_url"
inline constexpr uint32_t kContactEmail = 0xc1dbfe58u;        // "contact_email"
inline constexpr uint32_t kUpdatingHost = 0x783a519eu;        // "updating_host"
inline constexpr uint32_t kAccountLocation = 0x8cf283cau;     // "account_location"
inline constexpr uint32_t kKeys = 0x7c9979c1u;                // "keys"
inline constexpr uint32_t kFailCount = 0x3a74e189u;           // "fail_count"
inline constexpr uint32_t kOutInternetClient = 0x1c373703u;   // "out_internet_client"
inline constexpr uint32_t kOutAddr4 = 0xbb62324au;            // "out_addr_4"
inline constexpr uint32_t kOutAddr6 = 0xbb62324cu;            // "out_addr_6"
inline constexpr uint32_t kOutIpmode = 0xcee980dau;           // "out_ipmode"
inline constexpr uint32_t kOutProxy = 0x355093deu;            // "out_proxy"
inline constexpr uint32_t kOutOnionClient = 0xab72fe9du;      // "out_onion_client"
inline constexpr uint32_t kNonce = 0x100446b8u;               // "nonce"
inline constexpr uint32_t kNonceGetCount = 0x73684f9fu;       // "nonce_get_count"
inline constexpr uint32_t kDirectory = 0x940211fau;           // "directory"
inline constexpr uint32_t kChHttpToken = 0x8d0a49afu;         // "ch_http_token"
inline constexpr uint32_t kChHttpUrl = 0x4f9601e1u;           // "ch_http_url"
inline constexpr uint32_t kCertKeys = 0x912e33ceu;            // "cert_keys"
inline constexpr uint32_t kOrderLocation = 0xd3694db9u;       // "order_location"
inline constexpr uint32_t kOrderFinalize = 0x95a54132u;       // "order_finalize"
inline constexpr uint32_t kOrderAuthorization = 0xbafc0671u;  // "order_authorization"
inline constexpr uint32_t kConfigPath = 0xf8689fa7u;          // "config_path"
inline constexpr uint32_t kAcmeStatus = 0x781dc39eu;          // "acme_status"
inline constexpr uint32_t kNameKey = 0x7c9b0c46u;             // "name"
inline constexpr uint32_t kTypeKey = 0x7c9ebd07u;             // "type"
inline constexpr uint32_t kMsgReload = 0x192be55cu;           // "reload"
// The site's error text and the further route setting copied from it.
inline constexpr uint32_t kSiteError = 0xbfe70fbcu;
inline constexpr uint32_t kOutRouteExtra = 0x0e2bf5f7u;

static_assert(kRunning == HashName("running"));
static_assert(kCreateTime == HashName("create_time"));
static_assert(kHost == HashName("host"));
static_assert(kDirUrl == HashName("dir_url"));
static_assert(kContactEmail == HashName("contact_email"));
static_assert(kUpdatingHost == HashName("updating_host"));
static_assert(kAccountLocation == HashName("account_location"));
static_assert(kKeys == HashName("keys"));
static_assert(kFailCount == HashName("fail_count"));
static_assert(kOutInternetClient == HashName("out_internet_client"));
static_assert(kOutAddr4 == HashName("out_addr_4"));
static_assert(kOutAddr6 == HashName("out_addr_6"));
static_assert(kOutIpmode == HashName("out_ipmode"));
static_assert(kOutProxy == HashName("out_proxy"));
static_assert(kOutOnionClient == HashName("out_onion_client"));
static_assert(kNonce == HashName("nonce"));
static_assert(kNonceGetCount == HashName("nonce_get_count"));
static_assert(kDirectory == HashName("directory"));
static_assert(kChHttpToken == HashName("ch_http_token"));
static_assert(kChHttpUrl == HashName("ch_http_url"));
static_assert(kCertKeys == HashName("cert_keys"));
static_assert(kOrderLocation == HashName("order_location"));
static_assert(kOrderFinalize == HashName("order_finalize"));
static_assert(kOrderAuthorization == HashName("order_authorization"));
static_assert(kConfigPath == HashName("config_path"));
static_assert(kAcmeStatus == HashName("acme_status"));
static_assert(kNameKey == HashName("name"));
static_assert(kTypeKey == HashName("type"));
static_assert(kMsgReload == HashName("reload"));

}  // namespace bh::acme
