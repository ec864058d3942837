#include "services/ddns/DynamicDnsUpdater.h"

#include <algorithm>

#include "core/app/Application.h"
#include "core/object/HashName.h"
#include "base/text/NumberText.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClient.h"
#include "services/ddns/DdnsReplies.h"

namespace bh {

namespace {

constexpr size_t kMaxCheckReply = 16384;
constexpr size_t kMaxUpdateReply = 65536;
constexpr uint32_t kSettingsReloadSeconds = 180;
constexpr uint32_t kDefaultRefreshSeconds = 1800;
constexpr uint32_t kMinRefreshSeconds = 180;
constexpr uint32_t kMaxRefreshSeconds = 86400;

std::function<void()> After(int64_t delayMs, std::function<void()> task) {
  return GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + static_cast<uint64_t>(delayMs) * 1'000'000ull,
                                            std::move(task));
}

void CallAndClear(std::function<void()>& handle) {
  if (handle) std::exchange(handle, nullptr)();
}

uint32_t Now() { return static_cast<uint32_t>(UnixTimeNow()); }

const char* FamilyWord(DdnsFamily family) { return family == DdnsFamily::V4 ? "IPv4" : "IPv6"; }

std::function<void()> HttpFetch(const std::string& url, DdnsFamily family, std::function<void(DynamicDnsUpdater::Reply)> done) {
  auto reply = std::make_shared<DynamicDnsUpdater::Reply>();
  HttpRequestRoute route;
  route.targetFamily = HashName(family == DdnsFamily::V4 ? "4" : "6");
  route.connectTimeout = 20;
  HttpRequestSpec spec;
  spec.url = url;
  spec.headers.Set(Value(std::string("User-Agent")), Value(std::string("Brindlehost/1.25")));
  spec.timeoutSeconds = 30;
  HttpRequestCallables callables = HttpRequestCallables::Quiet(
      [reply, done = std::move(done)](PropertyMap, std::string body, NetErrorCode code) {
        reply->body = std::move(body);
        reply->code = code;
        done(std::move(*reply));
      });
  callables.exchange.responseHead = [reply](ResponseHead head) {
    reply->status = head.status;
    reply->ddnsTtl = head.headers.GetByName("ddns-ttl").CopyString();
  };
  // Replies are short texts; a service that sends more is cut off here.
  auto received = std::make_shared<size_t>(0);
  callables.exchange.bodyData = [received](std::string bytes, uint64_t) {
    size_t room = kMaxUpdateReply > *received ? kMaxUpdateReply - *received : 0;
    if (bytes.size() > room) bytes.resize(room);
    *received += bytes.size();
    return bytes;
  };
  return StartHttpRequest(std::move(route), std::move(spec), std::move(callables));
}

}  // namespace

// One update URL of one family: sends its GET when kicked, then waits to
// retry (after failures) or to refresh (after a success).
struct DynamicDnsUpdater::UpdateUrl : std::enable_shared_from_this<UpdateUrl> {
  UpdateUrl(DynamicDnsUpdater& owner, DdnsUpdateUrl config) : owner(owner), config(std::move(config)) {}
  ~UpdateUrl() { Cancel(); }

  void Cancel() {
    CallAndClear(handle);
    requestRunning = false;
    againAfterReply = false;
  }

  void Kick() {
    if (requestRunning) {
      againAfterReply = true;
    } else {
      Schedule();
    }
  }

  void Schedule() {
    CallAndClear(handle);
    std::weak_ptr<UpdateUrl> weak = weak_from_this();
    handle = After(3000, [weak] {
      if (auto self = weak.lock()) self->Send();
    });
  }

  void Send() {
    handle = nullptr;
    requestRunning = true;
    maxTtl = 0;
    std::weak_ptr<UpdateUrl> weak = weak_from_this();
    handle = owner.fetch_(config.url, config.family, [weak](Reply reply) {
      if (auto self = weak.lock()) self->OnReply(std::move(reply));
    });
  }

  void OnReply(Reply reply) {
    handle = nullptr;
    requestRunning = false;
    if (uint32_t ttl = ParseUInt(reply.ddnsTtl)) maxTtl = std::clamp(ttl, kMinRefreshSeconds, kMaxRefreshSeconds);
    DdnsUpdateOutcome outcome;
    if (reply.code != 0) {
      outcome.error = NetErrorText(reply.code);
    } else {
      outcome = ClassifyUpdateReply(reply.status, reply.body);
    }
    Record(outcome);
  }

  void Record(const DdnsUpdateOutcome& outcome) {
    const std::string shown = LogSafeUrl(config.url);
    uint32_t wait = 0;
    if (!outcome.error.empty()) {
      ++errorCount;
      if (!error || *error != outcome.error || forced) {
        owner.Log(std::string("DDNS ") + FamilyWord(config.family) + " update error: " + outcome.error + " at " + shown);
      }
      error = outcome.error;
      if (outcome.hard && errorCount <= 6) {
        errorCount = 7;
        wait = 300;
      } else {
        wait = DdnsRetryWait(errorCount);
      }
    } else {
      errorCount = 0;
      if (!error || !error->empty() || forced) {
        owner.Log(std::string("DDNS ") + FamilyWord(config.family) + " update OK at " + shown);
      }
      error = std::string();
      wait = maxTtl ? maxTtl : kDefaultRefreshSeconds;
    }
    forced = false;
    // A kick that came while the request ran goes out a second later.
    if (std::exchange(againAfterReply, false)) wait = 1;
    std::weak_ptr<UpdateUrl> weak = weak_from_this();
    handle = After(static_cast<int64_t>(wait) * 1000, [weak] {
      if (auto self = weak.lock()) {
        self->handle = nullptr;
        self->Schedule();
      }
    });
  }

  DynamicDnsUpdater& owner;
  DdnsUpdateUrl config;
  std::function<void()> handle;
  bool requestRunning = false;
  bool againAfterReply = false;
  std::optional<std::string> error;
  uint32_t errorCount = 0;
  uint32_t maxTtl = 0;
  bool neverStarted = true;
  bool forced = true;
};

DynamicDnsUpdater::DynamicDnsUpdater(Fetch fetch) : fetch_(fetch ? std::move(fetch) : Fetch(HttpFetch)) {}

DynamicDnsUpdater::~DynamicDnsUpdater() {
  CancelPending();
  urls_.clear();
}

void DynamicDnsUpdater::CancelPending() {
  CallAndClear(pending_);
  checkInFlight_ = false;
}

void DynamicDnsUpdater::Arm(int64_t delayMs) {
  CancelPending();
  pending_ = After(delayMs, [this] {
    pending_ = nullptr;
    Step();
  });
}

void DynamicDnsUpdater::SetRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running) {
    CancelPending();
    for (auto& url : urls_) {
      url->Cancel();
      url->error.reset();
      url->errorCount = 0;
    }
    Arm(2400);
    return;
  }
  for (auto& url : urls_) {
    url->Cancel();
    url->errorCount = 0;
  }
  CancelPending();
  v4_ = FamilyState{};
  v6_ = FamilyState{};
  settingsTime_ = 0;
}

std::optional<std::string> DynamicDnsUpdater::UpdateError(const std::string& url, DdnsFamily family) const {
  for (const auto& entry : urls_) {
    if (entry->config.url == url && entry->config.family == family) return entry->error;
  }
  return std::nullopt;
}

void DynamicDnsUpdater::Reload() {
  DdnsSettings settings = loader_ ? loader_() : DdnsSettings{};
  updateMinInterval_ = settings.updateMinInterval;
  updateMaxInterval_ = settings.updateMaxInterval;
  ipCheckInterval_ = settings.ipCheckInterval;
  v4_.checkUrl = settings.checkUrl4;
  v6_.checkUrl = settings.checkUrl6;
  // Children named again keep their state; the others go.
  std::vector<std::shared_ptr<UpdateUrl>> kept;
  for (const DdnsUpdateUrl& config : settings.updateUrls) {
    auto it = std::find_if(urls_.begin(), urls_.end(), [&](const std::shared_ptr<UpdateUrl>& url) {
      return url && url->config.url == config.url && url->config.family == config.family;
    });
    if (it != urls_.end()) {
      (*it)->config.host = config.host;
      kept.push_back(std::move(*it));
    } else {
      kept.push_back(std::make_shared<UpdateUrl>(*this, config));
    }
  }
  urls_ = std::move(kept);
  Arm(1000);
}

void DynamicDnsUpdater::Step() {
  CancelPending();
  v4_.checking = false;
  v6_.checking = false;
  const uint32_t now = Now();
  if (settingsTime_ == 0 || now - settingsTime_ > kSettingsReloadSeconds) {
    settingsTime_ = now;
    Reload();
    return;
  }
  for (DdnsFamily family : {DdnsFamily::V4, DdnsFamily::V6}) {
    FamilyState& state = Family(family);
    if (state.checkUrl.empty()) continue;
    if (state.updateTime != 0 && now - state.updateTime < updateMinInterval_) continue;
    if (state.checkTime != 0 && now - state.checkTime <= ipCheckInterval_) continue;
    state.checkTime = now;
    state.checking = true;
    CancelPending();
    pending_ = After(3000, [this, family] {
      pending_ = nullptr;
      SendAddressCheck(family);
    });
    return;
  }
  const bool old4 = v4_.changed;
  const bool old6 = v6_.changed;
  auto overdue = [&](const FamilyState& state) {
    return state.updateTime == 0 || now - state.updateTime > updateMaxInterval_;
  };
  if (overdue(v4_)) {
    v4_.changed = true;
    if (overdue(v6_)) v6_.changed = true;
    Pass(DdnsFamily::V4, old4);
    if (v6_.changed) Pass(DdnsFamily::V6, old6);
  } else if (overdue(v6_)) {
    v6_.changed = true;
    if (old4) Pass(DdnsFamily::V4, old4);
    Pass(DdnsFamily::V6, old6);
  } else {
    if (old4) Pass(DdnsFamily::V4, old4);
    if (v6_.changed) Pass(DdnsFamily::V6, old6);
  }
  for (auto& url : urls_) {
    if (std::exchange(url->neverStarted, false)) url->Kick();
  }
  Arm(1000);
}

void DynamicDnsUpdater::Pass(DdnsFamily family, bool forced) {
  for (auto& url : urls_) {
    if (url->config.family != family) continue;
    if (forced) url->forced = true;
    url->neverStarted = false;
    url->Kick();
  }
  FamilyState& state = Family(family);
  state.changed = false;
  state.updateTime = Now();
}

bool DynamicDnsUpdater::RequestInFlight() const {
  if (checkInFlight_) return true;
  return std::any_of(urls_.begin(), urls_.end(), [](const auto& url) { return url->requestRunning; });
}

void DynamicDnsUpdater::SendAddressCheck(DdnsFamily family) {
  checkInFlight_ = true;
  pending_ = fetch_(Family(family).checkUrl, family,
                    [this, family](Reply reply) { HandleAddressCheckReply(family, std::move(reply)); });
}

void DynamicDnsUpdater::HandleAddressCheckReply(DdnsFamily family, Reply reply) {
  pending_ = nullptr;
  checkInFlight_ = false;
  Arm(1000);
  FamilyState& state = Family(family);
  state.checkTime = Now();
  state.checking = false;
  std::string error;
  if (reply.code != 0) {
    error = NetErrorText(reply.code);
  } else if (reply.status < 200 || reply.status > 299) {
    error = "bad HTTP reply code " + std::to_string(reply.status);
  } else if (reply.body.size() > kMaxCheckReply) {
    error = "response overflow";
  }
  if (!error.empty() && error != state.checkError) {
    Log(std::string("error checking ") + FamilyWord(family) + ": " + error + " at " + state.checkUrl);
  }
  state.checkError = error;
  PackedAddress address = ParseCheckReply(reply.body.substr(0, kMaxCheckReply), family);
  if (address.empty() || address == state.address) return;
  Log(std::string(FamilyWord(family)) + " address check OK: " + AddressToString(address) + " from " + state.checkUrl);
  // The first address learned after start is no change.
  if (!state.address.empty()) state.changed = true;
  state.address = std::move(address);
}

}  // namespace bh
