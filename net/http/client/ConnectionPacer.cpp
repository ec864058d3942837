#include "net/http/client/ConnectionPacer.h"

#include <cassert>
#include <vector>

#include "core/app/Application.h"
#include "core/app/HookKeys.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "core/usage/AllocCategoryScope.h"
#include "net/NetworkLoop.h"
#include "net/settings/NetworkSettings.h"

namespace bh {

uint32_t g_pacerFailureMemorySeconds = 120;
uint32_t g_pacerReservePercent = 85;

void DeclareConnectionPacerSettings() {
  DeclareBoundInteger(kPacerFailureMemorySecondsId, &g_pacerFailureMemorySeconds, 120, 5, 3600, "Connection Pacer");
  DeclareBoundInteger(kPacerReservePercentId, &g_pacerReservePercent, 85, 10, 100, "Connection Pacer");
}

void InstallConnectionPacerHooks(Application& app) {
  app.AddStartupHook(hook_keys::kStartConnectionPacerExpiry, [] { ConnectionPacer::Instance().StartExpiry(); });
  app.AddLoopExitHook(hook_keys::kStopConnectionPacerExpiry, [] { ConnectionPacer::Instance().StopExpiry(); });
}

namespace {

std::vector<uint32_t> PoolsOfKind(uint32_t kind) {
  switch (kind) {
    case 0:
    case 1:
      return {0, 1, 2};
    case 2:
      return {1, 2, 3};
    case 3:
    case 4:
      return {2, 3, 4};
    default:
      return {2};
  }
}

}  // namespace

ConnectionPacer::ConnectionPacer(Poster poster) : poster_(std::move(poster)) {
  if (!poster_) {
    poster_ = [](Task task) { return PostCancellableTask(GetNetworkApplication().GetNormalQueue(), std::move(task)); };
  }
  const uint32_t seed = static_cast<uint32_t>(MonotonicNanoseconds()) % 2147483647u;
  random_ = seed == 0 ? 1 : seed;
}

ConnectionPacer::~ConnectionPacer() {
  if (pendingPass_) pendingPass_();
  StopExpiry();
}

namespace {
ConnectionPacer* g_replacement = nullptr;
}  // namespace

ConnectionPacer& ConnectionPacer::Instance() {
  if (g_replacement != nullptr) return *g_replacement;
  static ConnectionPacer* pacer = new ConnectionPacer();
  return *pacer;
}

ConnectionPacer* ConnectionPacer::ReplaceInstance(ConnectionPacer* pacer) {
  return std::exchange(g_replacement, pacer);
}

uint64_t ConnectionPacer::SortValue(const std::string& key, uint64_t sequence) const {
  uint64_t flags = 0;
  if (recentFailures_.count(key)) flags |= 1;
  if (inProgress_.count(key)) flags |= 2;
  return (flags << 62) | (sequence & kSequenceMask);
}

void ConnectionPacer::FileRepresentative(Cell& cell, const std::string& key) {
  auto old = cell.representative.find(key);
  if (old != cell.representative.end()) {
    cell.queue.erase({old->second, key});
    cell.representative.erase(old);
  }
  auto entry = cell.keys.find(key);
  if (entry == cell.keys.end() || entry->second.empty()) return;
  const uint64_t value = SortValue(key, *entry->second.begin());
  cell.queue.insert({value, key});
  cell.representative[key] = value;
}

void ConnectionPacer::Refile(const std::string& key) {
  for (auto& pool : pools_) {
    for (Cell& cell : pool) {
      if (cell.keys.count(key)) FileRepresentative(cell, key);
    }
  }
}

void ConnectionPacer::RemoveSequence(uint64_t sequence) {
  for (auto& pool : pools_) {
    for (Cell& cell : pool) {
      auto at = cell.index.find(sequence);
      if (at == cell.index.end()) continue;
      const std::string key = at->second;
      cell.index.erase(at);
      auto entry = cell.keys.find(key);
      const bool wasFirst = !entry->second.empty() && *entry->second.begin() == sequence;
      entry->second.erase(sequence);
      if (entry->second.empty()) cell.keys.erase(entry);
      if (wasFirst) FileRepresentative(cell, key);
    }
  }
}

void ConnectionPacer::PostPass() {
  if (pendingPass_) return;
  pendingPass_ = poster_([this] { Pass(); });
}

std::function<void()> ConnectionPacer::Request(uint32_t cls, uint32_t kind, const std::string& key,
                                               SlotCallback callback) {
  assert(OnNetworkMainThread());
  AllocCategoryScope usage(kUsageCategory, kUsageRequest);
  if (cls >= kClasses) cls = kClasses - 1;
  const uint64_t sequence = nextSequence_++;
  waiters_[sequence] = Waiter{std::move(callback), kind};
  for (uint32_t pool : PoolsOfKind(kind)) {
    Cell& cell = pools_[pool][cls];
    std::set<uint64_t>& sequences = cell.keys[key];
    sequences.insert(sequence);
    cell.index[sequence] = key;
    if (*sequences.begin() == sequence) FileRepresentative(cell, key);
  }
  PostPass();
  return [this, sequence] {
    if (waiters_.erase(sequence) == 0) return;
    RemoveSequence(sequence);
  };
}

ConnectionPacer::Candidate ConnectionPacer::Best(uint32_t pool) const {
  Candidate kept;
  for (uint32_t cls = 0; cls < kClasses; ++cls) {
    const Cell& cell = pools_[pool][cls];
    if (cell.queue.empty()) continue;
    const uint64_t sequence = cell.queue.begin()->first & kSequenceMask;
    if (kept.sequence == 0 || sequence < kept.sequence) kept = Candidate{sequence, cls};
    if (grantCount_[cls] < 5) break;
  }
  return kept;
}

void ConnectionPacer::Pass() {
  AllocCategoryScope usage(kUsageCategory, kUsagePass);
  pendingPass_ = nullptr;
  if (counterA_ >= kLimitA && counterC_ >= kLimitC) return;
  const uint32_t reserve = g_pacerReservePercent;
  Candidate chosen;
  if (counterA_ < kLimitA && counterC_ < kLimitC) {
    chosen = Best(2);
  } else if (counterA_ < kLimitA) {
    if (counterA_ < kLimitA * reserve / 100) {
      chosen = Best(1);
    } else {
      chosen = Best(0);
      if (chosen.sequence != Best(2).sequence) chosen = Candidate{};
    }
  } else if (counterC_ < kLimitC * reserve / 100) {
    chosen = Best(3);
  } else {
    chosen = Best(4);
    if (chosen.sequence != Best(2).sequence) chosen = Candidate{};
  }
  if (chosen.sequence == 0) return;

  std::string key;
  for (auto& pool : pools_) {
    auto at = pool[chosen.cls].index.find(chosen.sequence);
    if (at != pool[chosen.cls].index.end()) {
      key = at->second;
      break;
    }
  }
  RemoveSequence(chosen.sequence);
  grantCount_[chosen.cls] += 1;
  for (uint32_t cls = 0; cls < chosen.cls; ++cls) grantCount_[cls] = 0;
  PostPass();
  auto waiter = waiters_.find(chosen.sequence);
  if (waiter == waiters_.end()) return;
  SlotCallback callback = std::move(waiter->second.callback);
  const uint32_t kind = waiter->second.kind;
  waiters_.erase(waiter);

  bool inA = false;
  bool inC = false;
  if (kind == 0) {
    inA = counterA_ < kLimitA;
  } else if (kind == 4) {
    inC = counterC_ < kLimitC;
  } else {
    inA = counterA_ < kLimitA;
    inC = counterC_ < kLimitC;
  }
  counterA_ += inA ? 1 : 0;
  counterC_ += inC ? 1 : 0;
  auto progress = inProgress_.find(key);
  if (progress != inProgress_.end()) {
    ++progress->second;
  } else {
    inProgress_[key] = 0;
    Refile(key);
  }
  callback(inA, inC, [this, key, inA, inC](int outcome) { ReportOutcome(key, inA, inC, outcome); });
}

void ConnectionPacer::ReportOutcome(const std::string& key, bool countedA, bool countedC, int outcome) {
  AllocCategoryScope usage(kUsageCategory, kUsageOutcome);
  auto progress = inProgress_.find(key);
  if (progress != inProgress_.end()) {
    if (progress->second > 0) {
      --progress->second;
    } else {
      inProgress_.erase(progress);
      Refile(key);
    }
  }
  PostPass();
  if (countedA && counterA_ > 0) --counterA_;
  if (countedC && counterC_ > 0) --counterC_;
  if (outcome > 0) {
    const bool known = recentFailures_.count(key) != 0;
    recentFailures_[key] = static_cast<uint32_t>(MonotonicSeconds());
    if (!known) Refile(key);
  } else if (outcome < 0) {
    if (recentFailures_.erase(key) != 0) Refile(key);
  }
}

void ConnectionPacer::Expire() {
  AllocCategoryScope usage(kUsageCategory, kUsageExpiry);
  const uint32_t now = static_cast<uint32_t>(MonotonicSeconds());
  std::vector<std::string> expired;
  for (const auto& [key, when] : recentFailures_) {
    if (now - when > g_pacerFailureMemorySeconds) expired.push_back(key);
  }
  for (const std::string& key : expired) {
    recentFailures_.erase(key);
    Refile(key);
  }
}

uint32_t ConnectionPacer::NextRandom() {
  random_ = static_cast<uint32_t>(uint64_t{random_} * 48271u % 2147483647u);
  return random_;
}

void ConnectionPacer::ScheduleExpiry() {
  const uint64_t low = NextRandom();
  const uint64_t high = NextRandom();
  const uint64_t extra = ((high << 32) | low) % 3'000'000'000ull;
  expiryTimer_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + 15'000'000'000ull + extra, [this] {
    expiryTimer_ = nullptr;
    Expire();
    ScheduleExpiry();
  });
}

void ConnectionPacer::StartExpiry() {
  StopExpiry();
  expiryTimer_ = poster_([this] {
    expiryTimer_ = nullptr;
    Expire();
    ScheduleExpiry();
  });
}

void ConnectionPacer::StopExpiry() {
  if (!expiryTimer_) return;
  std::function<void()> cancel = std::move(expiryTimer_);
  expiryTimer_ = nullptr;
  cancel();
}

}  // namespace bh
