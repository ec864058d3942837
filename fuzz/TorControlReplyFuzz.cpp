// Replies of an external tor's control port, in pieces: the first byte
// chooses where the data is cut; a fixed cookie makes SAFECOOKIE reachable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/NetError.h"
#include "onion/service/TorControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  bh::ControlExchange exchange(std::string(32, 'c'), std::string(32, '\x40'),
                               [](bh::NetErrorCode&) -> uint16_t { return 4000; }, std::string(32, 'n'));
  exchange.Begin();
  for (size_t at = 0; at < text.size(); at += cut + 1) exchange.Feed(text.substr(at, cut + 1));
  return 0;
}
