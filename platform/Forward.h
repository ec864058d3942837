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

}  // namespace bh::platform
