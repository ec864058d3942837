#include "net/http/client/HttpClientSettings.h"

#include "core/object/HashName.h"
#include "net/settings/NetworkSettings.h"

namespace bh {

uint32_t g_httpClientMaxRedirects = 6;
uint32_t g_httpClientExpectWaitMs = 500;
uint32_t g_httpClientBodyHoldMs = 0;
uint32_t g_httpClientMaxBodyMegabytes = 256;

void DeclareHttpClientSettings() {
  DeclareBoundInteger(kHttpClientMaxRedirectsId, &g_httpClientMaxRedirects, 6, 0, 20, "HTTP Client");
  DeclareBoundInteger(kHttpClientExpectWaitMsId, &g_httpClientExpectWaitMs, 500, 0, 30000, "HTTP Client");
  DeclareBoundInteger(kHttpClientBodyHoldMsId, &g_httpClientBodyHoldMs, 0, 0, 30000, "HTTP Client");
  DeclareBoundInteger(kHttpClientMaxBodyMegabytesId, &g_httpClientMaxBodyMegabytes, 256, 1, 4096, "HTTP Client");
}

}  // namespace bh
