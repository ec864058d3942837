#pragma once
// Decides when an outgoing HTTP request may open its connection. Slots are
// granted one per pass of the main loop, under fixed limits of running
// attempts; more urgent classes are served first without starving the
// others; waiters for a host that already has an attempt running, or that
// failed recently, come after waiters for other hosts. The holder of a slot
// reports its outcome, which frees the slot and updates the memory of the
// host; a periodic pass forgets old failures.
//
// Main thread only. A slot callback runs from inside a pass; its outcome
// function must be called exactly once.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include "net/NetIds.h"

namespace bh {

class Application;

// Seconds a host's last failure is remembered (5..3600, default 120).
extern uint32_t g_pacerFailureMemorySeconds;
// Percentage of a counter's limit above which only narrower pools are
// served (10..100, default 85).
extern uint32_t g_pacerReservePercent;
void DeclareConnectionPacerSettings();
// The start-up hook that starts the process-wide pacer's expiry pass and the
// loop-exit hook that stops it.
void InstallConnectionPacerHooks(Application& app);

class ConnectionPacer {
 public:
  // > 0 failed, < 0 succeeded, 0 cancelled.
  using Outcome = std::function<void(int outcome)>;
  using SlotCallback = std::function<void(bool countedInA, bool countedInC, Outcome outcome)>;
  using Task = std::function<void()>;
  // Posts a task to the main loop and answers its withdrawal.
  using Poster = std::function<std::function<void()>(Task task)>;

  static constexpr uint32_t kLimitA = 6;
  static constexpr uint32_t kLimitC = 12;
  static constexpr uint32_t kClasses = 8;
  static constexpr uint32_t kPools = 5;
  // Usage accounting: category and the subcategory of each entry point.
  static constexpr uint8_t kUsageCategory = 3;
  static constexpr uint8_t kUsageExpiry = 8;
  static constexpr uint8_t kUsagePass = 9;
  static constexpr uint8_t kUsageOutcome = 10;
  static constexpr uint8_t kUsageRequest = 11;

  // `poster` empty: the network application's normal queue.
  explicit ConnectionPacer(Poster poster = {});
  ~ConnectionPacer();
  ConnectionPacer(const ConnectionPacer&) = delete;
  ConnectionPacer& operator=(const ConnectionPacer&) = delete;

  // `cls` 0..7 (0 the most urgent), `kind` 0..5. The cancel callable removes
  // the waiter before its grant and does nothing after.
  std::function<void()> Request(uint32_t cls, uint32_t kind, const std::string& key, SlotCallback callback);

  // One pass: grants at most one slot.
  void Pass();
  // Forgets failures older than the failure memory.
  void Expire();
  // The periodic expiry pass: now, then every 15 s plus up to 3 s.
  void StartExpiry();
  void StopExpiry();

  // Observation.
  uint32_t CounterA() const noexcept { return counterA_; }
  uint32_t CounterC() const noexcept { return counterC_; }
  size_t WaitingCount() const noexcept { return waiters_.size(); }
  bool InProgress(const std::string& key) const { return inProgress_.count(key) != 0; }
  bool RecentlyFailed(const std::string& key) const { return recentFailures_.count(key) != 0; }

  // The process-wide pacer (made on first use).
  static ConnectionPacer& Instance();
  // Puts `pacer` (null: the built-in one) in the place of the process-wide
  // pacer and answers the former one; for loops of their own (tests).
  static ConnectionPacer* ReplaceInstance(ConnectionPacer* pacer);

 private:
  static constexpr uint64_t kSequenceMask = (uint64_t{1} << 62) - 1;

  struct Cell {
    std::map<std::string, std::set<uint64_t>> keys;
    std::map<uint64_t, std::string> index;
    std::set<std::pair<uint64_t, std::string>> queue;
    std::map<std::string, uint64_t> representative;  // key -> sort value in the queue
  };
  struct Waiter {
    SlotCallback callback;
    uint32_t kind = 0;
  };
  struct Candidate {
    uint64_t sequence = 0;
    uint32_t cls = 0;
  };

  uint64_t SortValue(const std::string& key, uint64_t sequence) const;
  void FileRepresentative(Cell& cell, const std::string& key);
  void Refile(const std::string& key);
  void RemoveSequence(uint64_t sequence);
  Candidate Best(uint32_t pool) const;
  void PostPass();
  void ReportOutcome(const std::string& key, bool countedA, bool countedC, int outcome);
  void ScheduleExpiry();
  uint32_t NextRandom();

  Poster poster_;
  uint64_t nextSequence_ = 1;
  std::map<uint64_t, Waiter> waiters_;
  std::array<std::array<Cell, kClasses>, kPools> pools_;
  std::array<uint32_t, kClasses> grantCount_{};
  uint32_t counterA_ = 0;
  uint32_t counterC_ = 0;
  std::map<std::string, uint32_t> inProgress_;
  std::map<std::string, uint32_t> recentFailures_;
  std::function<void()> pendingPass_;
  std::function<void()> expiryTimer_;
  uint32_t random_ = 1;
};

}  // namespace bh
