#pragma once
// The type ids under which the page handlers register with the "sites"
// service, and the property ids the router passes to them. The router makes
// handlers by these ids only; a subsystem that brings a handler registers
// its class under its id (web/handler/PageHandlerRegistration.h).
#include <cstdint>

#include "core/object/HashName.h"
#include "web/WebIds.h"

namespace bh::page_type {






// The reverse proxy's handler of one request.
inline constexpr uint32_t kProxyRequest = HashName("proxy_request");
static_assert(kProxyRequest == 0xa19be60fu);

}  // namespace bh::page_type

namespace bh::page_prop {

// Properties the router hands to the handlers it makes.
inline constexpr uint32_t kType = HashName("type");
inline constexpr uint32_t kProtection = HashName("protection");  // text
inline constexpr uint32_t kReqType = HashName("req_type");       // text: the folder type
inline constexpr uint32_t kPath = HashName("path");              // string list
inline constexpr uint32_t kTopicId = HashName("topic_id");       // text
static_assert(kProtection == 0x1e806fecu && kReqType == 0x1e4dc2ceu && kTopicId == 0xf6edd690u);

}  // namespace bh::page_prop
