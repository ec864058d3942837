#pragma once
// Text on the display's clipboard. Texts inside the program are UTF-8; the
// clipboard holds UTF-16 text that ends at its first NUL. Without a window
// system (no display) the clipboard cannot be opened: copying does nothing
// and reading delivers an empty text.
//
// Main thread only. The receiver of a read never runs inside the call: it
// runs when the main loop drains its queue.
#include <functional>
#include <string>
#include <string_view>

namespace bh {

class MainLoopQueue;

// Replaces the clipboard's contents with `text` (up to its first NUL).
void CopyTextToClipboard(std::string_view text);

// Reads the clipboard's text and hands it to `receiver` on the main loop
// (empty when there is no text). Calling the returned callable before the
// delivery prevents it; afterwards it changes nothing.
std::function<void()> ReadClipboardText(std::function<void(const std::string&)> receiver);
// The same, delivered from `queue`.
std::function<void()> ReadClipboardText(MainLoopQueue& queue, std::function<void(const std::string&)> receiver);

}  // namespace bh
