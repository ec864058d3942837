// Replies of dynamic-DNS services: address-check bodies and update replies
// as any server may send them, and update URLs as users write them. The
// first byte picks the HTTP status class.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/ddns/DdnsReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t status = 100 + (data[0] % 5) * 100;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (bh::DdnsFamily family : {bh::DdnsFamily::V4, bh::DdnsFamily::V6}) {
    bh::PackedAddress address = bh::ParseCheckReply(body, family);
    if (!address.empty() && !bh::IsPublicAddress(address)) __builtin_trap();
  }
  bh::DdnsUpdateOutcome outcome = bh::ClassifyUpdateReply(status, body);
  if (outcome.hard && outcome.error.empty()) __builtin_trap();
  std::string shown = bh::LogSafeUrl(body);
  if (shown.size() > body.size() * 4 + 8) __builtin_trap();
  bh::DdnsSettings settings;
  bh::ParseDdnsFile(settings, body, "site", data[0] % 4);
  return 0;
}
