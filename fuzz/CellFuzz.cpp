// Cells from a relay: the link's framing at both id widths, then the bodies
// a circuit reads (CREATED2/EXTENDED2 and relay cells).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onion/link/Cells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bh::CircIdWidth width : {bh::CircIdWidth::kNarrow, bh::CircIdWidth::kWide}) {
    std::string_view rest = input;
    bh::Cell cell;
    while (size_t used = bh::TakeCell(rest, width, cell)) {
      if (used > rest.size()) __builtin_trap();
      rest.remove_prefix(used);
      (void)bh::ParseCreated2(cell.payload);
      if (const auto view = bh::ParseRelayPayload(cell.payload)) {
        if (view->data.size() > bh::kRelayDataMax) __builtin_trap();
        if (view->command == bh::relay::kExtended2) (void)bh::ParseCreated2(view->data);
      }
    }
  }
  return 0;
}
