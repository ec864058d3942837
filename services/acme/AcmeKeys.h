#pragma once
// The property keys and message ids of the ACME client (HashName of the
// names), shared by its source files.
#include <cstdint>

#include "core/object/HashName.h"
#include "services/ServiceIds.h"

namespace bh::acme {

using ids::kOutInternetClient;
using ids::kOutAddr4;
using ids::kOutAddr6;
using ids::kOutIpmode;
using ids::kOutProxy;
using ids::kOutOnionClient;
using ids::kConfigPath;
using ids::kAcmeStatus;
using ids::kName;
using ids::kMsgReload;
// The site's error text and the further route setting copied from it.
using ids::kSiteError;
using ids::kRouteIpMode;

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
static_assert(kName == HashName("name"));
static_assert(kTypeKey == HashName("type"));
static_assert(kMsgReload == HashName("reload"));

}  // namespace bh::acme
