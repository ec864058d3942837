#pragma once
// The HTTP client's tunables (group "HTTP Client"), mirrored into variables
// that the client reads at each use. The defaults hold until the settings
// are declared.
#include <cstdint>

#include "core/object/HashName.h"
#include "net/NetIds.h"

namespace bh {

inline constexpr uint32_t kHttpClientMaxBodyMegabytesId = HashName("HttpClientMaxBodyMB");

// Redirects followed per request (0..20, default 6).
extern uint32_t g_httpClientMaxRedirects;
// Milliseconds a body waits for "100 Continue" (0..30000, default 500).
extern uint32_t g_httpClientExpectWaitMs;
// Milliseconds any other body is held back (0..30000, default 0).
extern uint32_t g_httpClientBodyHoldMs;
// Megabytes of one response body, received and after decoding (1..4096,
// default 256): a small compressed body cannot grow without bound.
extern uint32_t g_httpClientMaxBodyMegabytes;

// Declares the four settings and binds their variables (main thread).
void DeclareHttpClientSettings();

}  // namespace bh
