#pragma once
// Property ids and type names shared by the site front, the reply writers
// and the session objects. Ids are the HashName of the property's name
// unless a number of its own is given.
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::front {

// Of the site object.
inline constexpr uint32_t kServerSettings = 0x76d9278cu;  // map: the site's server.txt over the server-wide one
inline constexpr uint32_t kSslRedir = 0xc709a76cu;        // bool: plain HTTP goes to HTTPS

// Of a visitor's session object.
inline constexpr uint32_t kPushCookie = 0xeb553c3eu;  // bool: send the cookie with the next reply
inline constexpr uint32_t kName = HashName("name");   // the raw session identifier bytes
static_assert(kName == 0x7c9b0c46u);

}  // namespace bh::front
