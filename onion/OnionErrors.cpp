#include "onion/OnionErrors.h"

namespace bh::onionerr {

std::string OnionErrorText(NetErrorCode code) {
  static const char* const kTexts[] = {
      "Invalid cell",
      "Unexpected message",
      "Unsupported version",
      "Invalid message",
      "Connection dropped",
      "Circuit closed",
      "Bad response",
      "Response overflow",
      "Could not locate in HSDir",
      "Receive overflow",
      "Timed out negotiating guard connection",
      "Timed out waiting for guard",
      "Tor cookie file not found",
      "Stream overflow",
      "No relays available",
      "Bad consensus size",
      "No consensus signature",
      "Old consensus",
      "Diff not needed",
      "Bad diff",
      "Unmodified not needed",
      "Invalid auth certs size",
      "System clock out of bounds",
      "No more IDs",
  };
  if (code < kInvalidCell || code > kNoMoreIds) return {};
  return kTexts[code - kInvalidCell];
}

void RegisterOnionErrorTexts() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  AddNetErrorTextProvider(&OnionErrorText);
}

}  // namespace bh::onionerr
