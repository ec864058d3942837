#pragma once
// Class declarations of the platform layer.

namespace bh::platform {

class ClockSource;
class SystemClockSource;
class ManualClockSource;
class ClockObserver;
class ClockCondition;
class MessageQueue;
class TimerThread;
class WindowTable;
class DisplayInput;
struct Message;
struct CrashContext;
class ArgbIcon;
class WindowSystem;
class DisplayBackend;
class HeadlessDisplay;
class HeadlessDriver;
class MessageWatcher;
struct BackBuffer;
struct RawInput;

}  // namespace bh::platform
