#pragma once
// The weekly update check of the application object: about once a week,
// while "Check For Updates" is on, one GET of "<base>/<version>/check" through
// the configured outgoing route. A reply holding "update_available" means a
// newer version exists. Every stage is published in the application
// object's update-check status property and logged to the main log.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/LifetimeGuard.h"
#include "core/object/Value.h"
#include "net/NetError.h"

namespace bh {

class AppObject;

inline constexpr uint64_t kUpdateReplyLimit = 10'000'000;
inline constexpr char kUpdateMarker[] = "update_available";

class UpdateCheck {
 public:
  // What the check reads from outside; each member may be replaced by tests.
  struct Environment {
    std::function<uint64_t()> now;             // whole seconds since 1970
    std::function<uint32_t()> random;          // Random32
    std::function<uint32_t()> tickRandom;      // the tick spacing's source
    std::function<std::string()> baseAddress;  // the trimmed "url_cfu.txt"
    // Opens the update-available window; without windows the log line is
    // all the user gets.
    std::function<void()> showUpdateWindow;
  };

  explicit UpdateCheck(AppObject& app);
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  void SetEnvironment(Environment environment) { env_ = std::move(environment); }

  // The property-change hooks of the application object.
  void OnLoadStatusChanged(const Value& value);
  void OnStatusChanged(const Value& value);

  void Tick();
  void Start();
  void ReportError(const std::string& message);
  // Calls the in-flight handle once and clears it.
  void CancelInFlight();
  bool InFlight() const noexcept { return inFlight_.HasPending(); }

  // The request address of a base address: every trailing "/" removed, then
  // "/<major>.<minor>.<patch>/check".
  static std::string RequestAddress(std::string base);
  // "<name>/<version>-L64", with "p" in portable mode.
  static std::string UserAgent(bool portable);

 private:
  void SetStatus(Value value);
  void SetStage(double fraction, const char* text);
  void SetLastCheck(uint64_t value);
  void NextTick();
  void OnReplyHead(uint32_t status);
  std::string OnReplyData(std::string piece, uint64_t hint);
  void OnReplyComplete(const std::string& body, NetErrorCode code);

  AppObject& app_;
  Environment env_;
  uint64_t replyBytes_ = 0;
  // Last, so that it goes first. The request in flight is its pending step:
  // every callable of a request is dropped once the request is no longer
  // the current one (cancelled, replaced, or the object going).
  LifetimeGuard inFlight_;
};

}  // namespace bh
