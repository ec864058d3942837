#pragma once
// The property keys, message ids and type ids of ACME, DNS, dynamic DNS and port mapping, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "web/WebIds.h"

namespace bh::ids {

// services/acme, app/startup/UpdateCheck: address-family choice.
inline constexpr uint32_t kOutIpmode = 0xcee980dau;  // "out_ipmode"
// services/acme, app/startup/UpdateCheck: local IPv4 address.
inline constexpr uint32_t kOutAddr4 = 0xbb62324au;  // "out_addr_4"
// services/acme, app/startup/UpdateCheck: local IPv6 address.
inline constexpr uint32_t kOutAddr6 = 0xbb62324cu;  // "out_addr_6"
// services/acme, app/startup/UpdateCheck: route for .onion hosts.
inline constexpr uint32_t kOutOnionClient = 0xab72fe9du;  // "out_onion_client"
// services/acme, app/startup/UpdateCheck: route for ordinary hosts.
inline constexpr uint32_t kOutInternetClient = 0x1c373703u;  // "out_internet_client"
// services/acme, app/startup/UpdateCheck: the proxy settings.
inline constexpr uint32_t kOutProxy = 0x355093deu;  // "out_proxy"
// services/dns/DnsListeners: class id of a DNS TCP connection.
inline constexpr uint32_t kDnsTcpConnection = 0x9bbd093fu;  // "dns_tcp_connection"

}  // namespace bh::ids

// services/acme/AcmeClient
namespace bh::acme {
}  // namespace bh::acme

// services/acme/AcmeKeys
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
inline constexpr uint32_t kNonce = 0x100446b8u;               // "nonce"
inline constexpr uint32_t kNonceGetCount = 0x73684f9fu;       // "nonce_get_count"
inline constexpr uint32_t kDirectory = 0x940211fau;           // "directory"
inline constexpr uint32_t kChHttpToken = 0x8d0a49afu;         // "ch_http_token"
inline constexpr uint32_t kChHttpUrl = 0x4f9601e1u;           // "ch_http_url"
inline constexpr uint32_t kCertKeys = 0x912e33ceu;            // "cert_keys"
inline constexpr uint32_t kOrderLocation = 0xd3694db9u;       // "order_location"
inline constexpr uint32_t kOrderFinalize = 0x95a54132u;       // "order_finalize"
inline constexpr uint32_t kOrderAuthorization = 0xbafc0671u;  // "order_authorization"
}  // namespace bh::acme

// services/ddns/DynamicDnsUpdater
namespace bh::ddns {
inline constexpr uint32_t kTypeUpdateUrl = 0xe32c8133u;
// The class id under which the updater answers its own pointer.
inline constexpr uint32_t kUpdaterClassId = 0x5cd682b9u;
}  // namespace bh::ddns

// services/dns/DnsZoneConfig
namespace bh::dns {
inline constexpr uint32_t kTypeUdpListener = 0xe88477d6u;
inline constexpr uint32_t kTypeTcpListener = 0xaf486634u;
// The class id under which the service object answers its own pointer.
inline constexpr uint32_t kZoneConfigClassId = 0x3c1f0e5bu;
}  // namespace bh::dns

// services/dns/DnsZoneConfig
namespace bh {
// The class id under which a listener's object answers its own pointer.
inline constexpr uint32_t kDnsListenerObjectClassId = 0x3c1f0e5cu;
}  // namespace bh

// services/portmap/PortMapSettings
namespace bh {
inline constexpr uint32_t kUpnpLogLevelSetting = 0xcc25f66bu;  // setting UPNP Log Level, 0..2, default 2
inline constexpr uint32_t kUpnpLogLinesSetting = 0xc122460eu;  // setting UPNP Log Lines, 100..50000, default 2000
}  // namespace bh
