#pragma once
// Class declarations of the application core.

namespace bh {

class Application;
class PostedTask;
class TaskQueue;
class MainLoopQueue;
class TickList;
class ThreadPool;
class ClockSampler;
class AllocCategoryScope;

}  // namespace bh
