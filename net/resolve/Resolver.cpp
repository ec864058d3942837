#include "net/resolve/Resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/LiveObjectCount.h"
#include "core/time/Clock.h"
#include "core/usage/AllocCategoryScope.h"
#include "net/NetworkLoop.h"

namespace bh {
namespace {

std::shared_ptr<Resolver>& ProcessResolver() {
  static std::shared_ptr<Resolver> resolver;
  return resolver;
}

bool ModeAllows(uint32_t ipMode, bool ipv6) {
  if (ipMode == kIpMode46 || ipMode == kIpMode64) return true;
  return ipMode == (ipv6 ? kIpMode6 : kIpMode4);
}

ResolveAnswer NotFound() { return {PackedAddress(), neterr::kResolveHostNotFound}; }

ResolveAnswer QueryFamily(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), "1", &hints, &list) != 0) return NotFound();
  ResolveAnswer answer = NotFound();
  for (addrinfo* it = list; it != nullptr; it = it->ai_next) {
    if (it->ai_family != family || it->ai_addr == nullptr) continue;
    if (family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
      answer = {PackAddress(std::string_view(reinterpret_cast<const char*>(&sin->sin_addr), 4), 0), 0};
    } else {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ai_addr);
      answer = {PackAddress(std::string_view(reinterpret_cast<const char*>(&sin6->sin6_addr), 16), 0), 0};
    }
    break;
  }
  freeaddrinfo(list);
  return answer;
}

}  // namespace

ResolverSettings& GetResolverSettings() {
  static ResolverSettings settings;
  return settings;
}

std::shared_ptr<Resolver> Resolver::Create(Lookup lookup) {
  return std::shared_ptr<Resolver>(new Resolver(std::move(lookup)));
}

Resolver::Resolver(Lookup lookup)
    : lookup_(std::move(lookup)),
      pool_(std::make_unique<ThreadPool>(kInitialMaxWorkers, &GetNetworkTaskQueue())) {
  AddLiveObject();
}

Resolver::~Resolver() {
  RemoveLiveObject();
  StopPoolSizeTask();
  // Queued and finished jobs are dropped without running; waiting callbacks
  // are never called.
  pool_->Stop();
  for (auto& [key, entry] : pending_) {
    for (auto& request : entry.waiting) {
      if (request.cancelTimer) request.cancelTimer();
    }
  }
}

ResolveAnswer Resolver::LiteralAnswer(const PackedAddress& literal, uint32_t ipMode) {
  if (ModeAllows(ipMode, IsPackedIpv6(literal))) return {literal, 0};
  return NotFound();
}

ResolveAnswer Resolver::LookupBlocking(const std::string& host, uint32_t ipMode) {
  if (ipMode == kIpMode46 || ipMode == kIpMode64) {
    uint32_t first = ipMode == kIpMode46 ? kIpMode4 : kIpMode6;
    uint32_t second = ipMode == kIpMode46 ? kIpMode6 : kIpMode4;
    ResolveAnswer answer = LookupBlocking(host, first);
    if (!answer.address.empty()) return answer;
    return LookupBlocking(host, second);
  }
  if (ipMode != kIpMode4 && ipMode != kIpMode6) return NotFound();
  AllocCategoryScope tag(255, 255);
  PackedAddress literal = ParseAddress(host, 0);
  if (!literal.empty()) return LiteralAnswer(literal, ipMode);
  return QueryFamily(host, ipMode == kIpMode4 ? AF_INET : AF_INET6);
}

ResolveAnswer Resolver::RunLookup(const Lookup& lookup, const std::string& host, uint32_t ipMode) {
  if (!lookup) return LookupBlocking(host, ipMode);
  if (ipMode == kIpMode46 || ipMode == kIpMode64) {
    ResolveAnswer answer = lookup(host, ipMode == kIpMode46 ? kIpMode4 : kIpMode6);
    if (!answer.address.empty()) return answer;
    return lookup(host, ipMode == kIpMode46 ? kIpMode6 : kIpMode4);
  }
  if (ipMode != kIpMode4 && ipMode != kIpMode6) return NotFound();
  return lookup(host, ipMode);
}

Resolver::CancelHandle Resolver::Deliver(Callback callback, ResolveAnswer answer) {
  return PostCancellableTask(GetNetworkTaskQueue(),
                             [callback = std::move(callback), answer = std::move(answer)] {
                               PackedAddress copy = answer.address;
                               callback(copy, answer.code);
                             });
}

void Resolver::PurgeCacheIfDue() {
  uint32_t now = static_cast<uint32_t>(MonotonicSeconds());
  if (now - lastPurgeSeconds_ < 20) return;
  lastPurgeSeconds_ = now - static_cast<uint32_t>(std::rand() & 7);
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (now - static_cast<uint32_t>(it->second.storedSeconds) >= GetResolverSettings().cacheTtlSeconds) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

Resolver::CancelHandle Resolver::Resolve(const std::string& host, uint32_t ipMode, uint32_t priority,
                                         Callback callback) {
  PackedAddress literal = ParseAddress(host, 0);
  if (!literal.empty()) return Deliver(std::move(callback), LiteralAnswer(literal, ipMode));

  Key key{ipMode, host};
  PurgeCacheIfDue();
  if (auto hit = cache_.find(key); hit != cache_.end()) {
    if (MonotonicSeconds() - hit->second.storedSeconds < GetResolverSettings().cacheTtlSeconds) {
      return Deliver(std::move(callback), {hit->second.address, 0});
    }
  }

  uint32_t p = std::min(priority, kMaxPriority);
  auto [it, created] = pending_.try_emplace(key);
  PendingLookup& entry = it->second;
  if (created) {
    entry.priority = p;
    entry.generation = nextGeneration_++;
  } else if (entry.job && entry.priority != p) {
    // A query still waiting moves to the new priority; a running one stays.
    if (entry.job(ThreadPool::kCancelTest) == 0) entry.job = nullptr;
  }
  if (!entry.job) PostJob(key, entry, p);

  auto shared = std::make_shared<Callback>(std::move(callback));
  uint64_t id = nextRequestId_++;
  uint64_t due = MonotonicNanoseconds() + uint64_t{GetResolverSettings().timeoutSeconds} * 1'000'000'000ull;
  std::weak_ptr<Resolver> weak = weak_from_this();
  auto cancelTimer = GetNetworkApplication().ScheduleAt(due, [weak, key, id] {
    if (auto self = weak.lock()) self->OnRequestTimeout(key, id);
  });
  entry.waiting.push_back({id, std::move(cancelTimer), std::move(shared)});

  return [self = shared_from_this(), key, id] { self->CancelRequest(key, id); };
}

void Resolver::PostJob(const Key& key, PendingLookup& entry, uint32_t priority) {
  std::weak_ptr<Resolver> weak = weak_from_this();
  uint64_t generation = entry.generation;
  // The worker works on copies and never holds the resolver, so the last
  // reference is always dropped on the main thread; the answer comes back as
  // the completion.
  Lookup lookup = lookup_;
  entry.job = pool_->Post(
      [weak, key, generation, lookup]() -> ThreadPool::Result {
        ResolveAnswer answer = RunLookup(lookup, key.second, key.first);
        return [weak, key, generation, answer] {
          if (auto self = weak.lock()) self->FinishLookup(key, generation, answer);
        };
      },
      priority);
  entry.priority = priority;
}

void Resolver::FinishLookup(const Key& key, uint64_t generation, const ResolveAnswer& answer) {
  if (!answer.address.empty()) {
    PurgeCacheIfDue();
    if (GetResolverSettings().cacheTtlSeconds != 0) cache_[key] = {answer.address, MonotonicSeconds()};
  }
  auto it = pending_.find(key);
  if (it == pending_.end() || it->second.generation != generation) return;
  // Callbacks may make new requests for this key: the entry goes first, so
  // they start a fresh query instead of joining one that has ended.
  Delivery delivery{key, std::move(it->second.waiting)};
  pending_.erase(it);
  deliveries_.push_back(&delivery);
  struct Unlist {
    std::list<Delivery*>& list;
    Delivery* delivery;
    ~Unlist() { list.remove(delivery); }
  } unlist{deliveries_, &delivery};
  while (!delivery.waiting.empty()) {
    WaitingRequest request = std::move(delivery.waiting.front());
    delivery.waiting.pop_front();
    if (request.cancelTimer) request.cancelTimer();
    PackedAddress copy = answer.address;
    (*request.callback)(copy, answer.code);
  }
}

std::shared_ptr<Resolver::Callback> Resolver::Withdraw(const Key& key, uint64_t requestId) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return nullptr;
  PendingLookup& entry = it->second;
  auto request = std::find_if(entry.waiting.begin(), entry.waiting.end(),
                              [requestId](const WaitingRequest& r) { return r.id == requestId; });
  if (request == entry.waiting.end()) return nullptr;
  std::shared_ptr<Callback> callback = std::move(request->callback);
  entry.waiting.erase(request);
  if (entry.waiting.empty()) {
    // A running query goes on so its answer still reaches the cache.
    if (!entry.job || entry.job(ThreadPool::kCancelTest) == 0) pending_.erase(it);
  }
  return callback;
}

void Resolver::OnRequestTimeout(const Key& key, uint64_t requestId) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  for (auto& request : it->second.waiting) {
    if (request.id == requestId) request.cancelTimer = nullptr;  // it has fired
  }
  if (auto callback = Withdraw(key, requestId)) (*callback)(PackedAddress(), neterr::kResolveTimedOut);
}

void Resolver::CancelRequest(const Key& key, uint64_t requestId) {
  auto cancelTimer = [requestId](std::list<WaitingRequest>& waiting) {
    for (auto& request : waiting) {
      if (request.id == requestId && request.cancelTimer) std::exchange(request.cancelTimer, nullptr)();
    }
  };
  if (auto it = pending_.find(key); it != pending_.end()) {
    cancelTimer(it->second.waiting);
    Withdraw(key, requestId);
  }
  // A request whose answer is being handed out, withdrawn by an earlier
  // callback of the same query.
  for (Delivery* delivery : deliveries_) {
    if (delivery->key != key) continue;
    cancelTimer(delivery->waiting);
    delivery->waiting.remove_if([requestId](const WaitingRequest& r) { return r.id == requestId; });
  }
}

std::optional<uint32_t> Resolver::PendingPriority(const std::string& host, uint32_t ipMode) const {
  auto it = pending_.find(Key{ipMode, host});
  if (it == pending_.end()) return std::nullopt;
  return it->second.priority;
}

void Resolver::ApplyConcurrencySetting() { pool_->SetMaxWorkers(GetResolverSettings().concurrency); }

void Resolver::StartPoolSizeTask() {
  StopPoolSizeTask();
  auto task = std::make_shared<PoolSizeTask>();
  poolSizeTask_ = task;
  std::weak_ptr<Resolver> weak = weak_from_this();
  task->cancelNextRun = PostCancellableTask(GetNetworkTaskQueue(), [weak, task] { RunPoolSizeTask(weak, task); });
}

void Resolver::StopPoolSizeTask() {
  if (std::shared_ptr<PoolSizeTask> task = std::move(poolSizeTask_)) {
    task->stopped = true;
    if (auto cancel = std::move(task->cancelNextRun)) cancel();
  }
}

void Resolver::RunPoolSizeTask(const std::weak_ptr<Resolver>& weak, const std::shared_ptr<PoolSizeTask>& task) {
  task->cancelNextRun = nullptr;
  std::shared_ptr<Resolver> self = weak.lock();
  if (!self || task->stopped) return;
  self->ApplyConcurrencySetting();
  if (task->stopped) return;
  task->cancelNextRun = GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + kPoolSizePeriodNs,
                                                           [weak, task] { RunPoolSizeTask(weak, task); });
}

void InstallResolverHooks(Application& app) {
  app.AddStartupHook(hook_keys::kCreateResolver, [] { CreateResolver(); });
  app.AddLoopExitHook(hook_keys::kStopResolverPoolSizing, [] {
    if (auto resolver = ProcessResolver()) resolver->StopPoolSizeTask();
  });
  app.AddBusyCheck([] {
    auto resolver = ProcessResolver();
    return resolver && resolver->PendingCount() != 0;
  });
  app.AddShutdownHook(hook_keys::kDestroyResolver, [] { DestroyResolver(); });
}

void CreateResolver(Resolver::Lookup lookup) {
  ProcessResolver() = Resolver::Create(std::move(lookup));
  Resolver& resolver = *ProcessResolver();
  if (GetResolverSettings().concurrency != Resolver::kInitialMaxWorkers) resolver.ApplyConcurrencySetting();
  resolver.StartPoolSizeTask();
}

void DestroyResolver() { ProcessResolver().reset(); }

std::shared_ptr<Resolver> GetResolver() { return ProcessResolver(); }

Resolver::CancelHandle ResolveHost(const std::string& host, uint32_t ipMode, uint32_t priority,
                                   Resolver::Callback callback) {
  if (auto resolver = ProcessResolver()) return resolver->Resolve(host, ipMode, priority, std::move(callback));
  return PostCancellableTask(GetNetworkTaskQueue(), [callback = std::move(callback)] {
    callback(PackedAddress(), neterr::kResolveHostNotFound);
  });
}

}  // namespace bh
