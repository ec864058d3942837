// server.txt values and Host header values as the listeners read them:
// list items, ports, onion keys and host names of any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/front/ports/CertificateChoice.h"
#include "web/front/ports/Listener.h"
#include "web/front/ports/ServerSettingsFile.h"
#include "web/site/RecordText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bh::PropertyMap settings = bh::ParseNameValueLines(input);
  for (const std::string& item : bh::ports::CutListItems(input)) {
    if (item.size() > input.size()) __builtin_trap();
  }
  const auto ports = bh::ports::AcceptedPorts(input);
  for (uint16_t port : ports) {
    if (port == 0) __builtin_trap();
  }
  (void)bh::ports::DecodeOnionKey(settings);
  (void)bh::ports::OutProxyMap(settings);
  const std::string_view host = bh::ports::HostNameOfHostHeader(input);
  if (host.size() > input.size()) __builtin_trap();
  if (!bh::ports::SiteNameMatches(host, host)) __builtin_trap();
  return 0;
}
