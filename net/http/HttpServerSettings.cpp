#include "net/http/HttpServerSettings.h"

namespace bh {

const char* const kDefaultCompressibleTypes =
    "application/atom+xml application/javascript application/json application/rss+xml "
    "application/vnd.ms-fontobject application/x-font-opentype application/x-font-truetype "
    "application/x-font-ttf application/x-javascript application/xhtml+xml application/xml font/eot "
    "font/opentype font/otf font/truetype image/svg+xml image/vnd.microsoft.icon image/x-icon "
    "image/x-win-bitmap text/css text/javascript text/plain text/xml text/html";

HttpServerSettings& CurrentHttpServerSettings() noexcept {
  static HttpServerSettings settings;
  return settings;
}

CompressionSettings& CurrentCompressionSettings() noexcept {
  static CompressionSettings settings;
  return settings;
}

}  // namespace bh
