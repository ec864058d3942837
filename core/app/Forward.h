#pragma once
// Class declarations of the application core.

namespace bh {

class Application;
class PostedTask;
class TaskQueue;
class MainLoopQueue;
class TickList;
class ThreadPool;
class ThreadAffinity;
class ClockSampler;
class AllocCategoryScope;
class BoundedText;
class CrashStringSlot;
class TrafficSeries;
class TrafficMeter;
class LevelMeter;
struct UsageCounters;
struct AllocationCounters;
struct UsageMeterRef;

}  // namespace bh
