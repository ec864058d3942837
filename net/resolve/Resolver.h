#pragma once
// Turns host names into packed addresses (port 0) for outgoing connections.
// Every request answers through its callback on the main thread, never
// inside the call that made it; blocking look-ups run on a worker pool of the
// resolver's own; successful answers are cached for a while; requests for the
// same name and mode in flight together share one query; each request has its
// own time-out and can be withdrawn.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/app/ThreadPool.h"
#include "core/object/HashName.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"

namespace bh {

// IP modes: the families tried, in order.
inline constexpr uint32_t kIpMode4 = BH_ID("4");
inline constexpr uint32_t kIpMode6 = BH_ID("6");
inline constexpr uint32_t kIpMode46 = BH_ID("46");
inline constexpr uint32_t kIpMode64 = BH_ID("64");

// Tunables the resolver reads at each use.
struct ResolverSettings {
  uint32_t cacheTtlSeconds = 120;  // 0 switches caching off
  uint32_t concurrency = 16;       // worker threads at most
  uint32_t timeoutSeconds = 30;    // per request
};
ResolverSettings& GetResolverSettings();

struct ResolveAnswer {
  PackedAddress address;
  NetErrorCode code = 0;
};

class Resolver : public std::enable_shared_from_this<Resolver> {
 public:
  using Callback = std::function<void(const PackedAddress& address, NetErrorCode code)>;
  // Withdraws the request without calling its callback. Call it at most
  // once, on the main thread, before the callback has run.
  using CancelHandle = std::function<void()>;
  // The blocking query of one mode; runs on a worker thread.
  using Lookup = std::function<ResolveAnswer(const std::string& host, uint32_t ipMode)>;

  static constexpr uint32_t kMaxPriority = 7;
  static constexpr uint32_t kInitialMaxWorkers = 16;
  // How often the pool-size task applies the concurrency setting.
  static constexpr uint64_t kPoolSizePeriodNs = 24'000'000'000ull;

  // `lookup` replaces the system query (tests); empty means LookupBlocking.
  static std::shared_ptr<Resolver> Create(Lookup lookup = {});
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // Main thread. Priority 0 is the most urgent; above 7 counts as 7.
  CancelHandle Resolve(const std::string& host, uint32_t ipMode, uint32_t priority, Callback callback);

  // The system query: getaddrinfo of each family the mode names, in order.
  static ResolveAnswer LookupBlocking(const std::string& host, uint32_t ipMode);

  // Main thread. Applies the concurrency setting to the worker pool on the
  // next turn of the loop and then every 24 seconds, until stopped.
  void StartPoolSizeTask();
  // Withdraws the next run; a run in progress does not re-arm.
  void StopPoolSizeTask();
  // Sets the pool's most workers to the concurrency setting now.
  void ApplyConcurrencySetting();

  // Observation.
  size_t PendingCount() const { return pending_.size(); }
  // The priority of the key's query while one is queued or running.
  std::optional<uint32_t> PendingPriority(const std::string& host, uint32_t ipMode) const;
  size_t CacheSize() const { return cache_.size(); }
  const ThreadPool& Pool() const { return *pool_; }

 private:
  using Key = std::pair<uint32_t, std::string>;  // (mode, host) in byte order
  struct CacheEntry {
    PackedAddress address;
    uint64_t storedSeconds = 0;
  };
  struct WaitingRequest {
    uint64_t id = 0;
    std::function<void()> cancelTimer;
    std::shared_ptr<Callback> callback;
  };
  struct PendingLookup {
    std::list<WaitingRequest> waiting;
    ThreadPool::JobCancel job;
    uint32_t priority = 0;
    uint64_t generation = 0;
  };
  // The requests of a finished query while their callbacks are called, so
  // that one callback can still withdraw a later request of the same query.
  struct Delivery {
    Key key;
    std::list<WaitingRequest> waiting;
  };
  struct PoolSizeTask {
    bool stopped = false;
    std::function<void()> cancelNextRun;
  };

  explicit Resolver(Lookup lookup);
  static ResolveAnswer LiteralAnswer(const PackedAddress& literal, uint32_t ipMode);
  static ResolveAnswer RunLookup(const Lookup& lookup, const std::string& host, uint32_t ipMode);
  CancelHandle Deliver(Callback callback, ResolveAnswer answer);
  void PostJob(const Key& key, PendingLookup& entry, uint32_t priority);
  void PurgeCacheIfDue();
  void FinishLookup(const Key& key, uint64_t generation, const ResolveAnswer& answer);
  void OnRequestTimeout(const Key& key, uint64_t requestId);
  void CancelRequest(const Key& key, uint64_t requestId);
  static void RunPoolSizeTask(const std::weak_ptr<Resolver>& weak, const std::shared_ptr<PoolSizeTask>& task);
  // Takes the request off its entry; drops an entry nobody waits for when
  // its query has not started. Returns the request's callback.
  std::shared_ptr<Callback> Withdraw(const Key& key, uint64_t requestId);

  Lookup lookup_;
  std::map<Key, CacheEntry> cache_;
  uint32_t lastPurgeSeconds_ = 0;
  std::map<Key, PendingLookup> pending_;
  uint64_t nextRequestId_ = 1;
  uint64_t nextGeneration_ = 1;
  std::list<Delivery*> deliveries_;
  std::unique_ptr<ThreadPool> pool_;
  std::shared_ptr<PoolSizeTask> poolSizeTask_;
};

class Application;

// The resolver's part of the application's life: made at start-up (91),
// its pool-size task stopped when the loop ends (9), keeping the loop's
// finish busy while look-ups are pending, dropped at shutdown (9).
void InstallResolverHooks(Application& app);

// The process-wide resolver, made by CreateResolver (which also applies the
// concurrency setting and starts the pool-size task) and dropped by
// DestroyResolver (main thread).
void CreateResolver(Resolver::Lookup lookup = {});
void DestroyResolver();
std::shared_ptr<Resolver> GetResolver();
// Resolves with the process-wide resolver. A request made without one
// answers "Host not found" through a posted task.
Resolver::CancelHandle ResolveHost(const std::string& host, uint32_t ipMode, uint32_t priority,
                                   Resolver::Callback callback);

}  // namespace bh
