#pragma once
// Class declarations of the window system, its drawing layer and controls.

namespace bh::platform {

class WindowSystem;
class DisplayBackend;
class HeadlessDisplay;
class HeadlessDriver;
class MessageWatcher;
struct BackBuffer;
struct RawInput;
class Graphics;
class Font;

}  // namespace bh::platform
