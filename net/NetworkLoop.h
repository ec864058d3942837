#pragma once
// The main loop that runs the network's work: socket events, failure
// reports and re-notifications are posted to the queues of one
// Application. That is the process's application; a test that runs a loop
// of its own points the network at it while the test runs.
namespace bh {

class Application;
class MainLoopQueue;

// Main thread.
Application& GetNetworkApplication();
// Whether the caller runs on the network application's thread: the debug
// check at each entry that must run on the main thread.
bool OnNetworkMainThread();
// The queue of socket events (the third of the application's five).
MainLoopQueue& GetNetworkQueue();
// The queue of ordinary posted work (the fourth).
MainLoopQueue& GetNetworkTaskQueue();

// Points the network at `app` for the lifetime of this object. Sockets keep
// the queue they took when they were made.
class ScopedNetworkApplication {
 public:
  explicit ScopedNetworkApplication(Application& app);
  ~ScopedNetworkApplication();
  ScopedNetworkApplication(const ScopedNetworkApplication&) = delete;
  ScopedNetworkApplication& operator=(const ScopedNetworkApplication&) = delete;

 private:
  Application* previous_;
};

}  // namespace bh
