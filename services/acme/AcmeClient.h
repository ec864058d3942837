#pragma once
// The ACME client: the one process-wide object (service and type "acme")
// that keeps the sites' HTTPS certificates current. While "running" is
// set it works through the site folders in cycles; for each site that
// names an ACME server in its acme.txt it reads the stored state and the
// current certificate, and when a new one is due runs an order against the
// server (RFC 8555: directory, nonce, account, order, http-01 authorization,
// finalize with a signing request, download), checks and stores the
// certificate and tells the site to reload.
//
// Main thread only. The client never blocks: at any time it waits for at
// most one operation (a timer, a file operation, a log write or an HTTP
// request), whose cancel handle is the pending step of its LifetimeGuard.
// Each continuation empties that slot (its operation has ended) before it
// starts the next step; a step cut short (a new cycle, a stop on error,
// "running" changing, the object's destruction) is cancelled, so no
// continuation of it runs after that.
//
// Secrets: the account key and the certificate key go to disk only in the
// site's storage and https folders, in files of mode 0600, and never into a
// log line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lifetime/LifetimeGuard.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "crypto/Rsa.h"
#include "files/path/ComponentPath.h"
#include "net/NetError.h"
#include "services/ServiceIds.h"

namespace bh {

struct IHttpResponse;

namespace acme {
// Message ids: the http-01 request the web front forwards (argument: the
// request's IHttpResponse object) and "reload".
using ids::kMsgAcmeChallenge;
}  // namespace acme

class AcmeClient : public ObjectImpl<ContainerObjectBase> {
 public:
  // What the one operation in flight waits for: the clock (a timer), or
  // work on other threads or peers (a file operation, a log write, a
  // request). Tests move a manual clock only while the client waits for it.
  enum class Waiting : uint8_t { kNothing, kClock, kWork };

  // IMsg: the http-01 challenge request and "reload".
  Value Handle(const Value& message, const Value& argument) override;
  // IProp: starts and stops the client when "running" changes.
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // Serves the key authorization of the challenge in progress to a GET of
  // ".well-known/acme-challenge/<token>"; anything else gets 400.
  void AnswerHttpChallenge(IHttpResponse* request);
  // The same decision on the request's method and target: the status and
  // body to send.
  std::pair<uint32_t, std::string> ChallengeReply(const std::string& method, const std::string& target);

  Waiting WaitingFor() const noexcept { return guard_.HasPending() ? waiting_ : Waiting::kNothing; }
  // When the timer in flight is due (MonotonicNanoseconds), while the
  // client waits for the clock.
  uint64_t TimerDue() const noexcept { return timerDue_; }
  int32_t CycleCountdown() const noexcept { return cycleCountdown_; }
  const std::string& LastReportedError() const noexcept { return lastReportedError_; }

 protected:
  AcmeClient();
  ~AcmeClient() override;

 private:
  // Steps and reply handlers capture `this` freely: they run only as the
  // continuation of the pending step (After, LogThen, SendRequest and
  // UpdateStoredState hand them to guard_.Resume), never after the client
  // is gone or the step was cancelled.
  using Step = std::function<void()>;
  enum class Request : uint8_t {
    kNewNonce,
    kDir,
    kCreateAccount,
    kNewOrder,
    kOrderAuth,
    kAcceptChallenge,
    kFinalize,
    kOrderStatus,
    kDownloadCert,
  };
  struct Reply {
    PropertyMap headers;
    std::string body;
    NetErrorCode code = 0;
  };
  using ReplyHandler = std::function<void(Reply reply)>;

  // The pending step: `guard_`'s slot, with what it waits for.
  void SetPending(std::function<void()> cancel, Waiting waiting);
  void CancelPending() { guard_.CancelPending(); }
  void After(uint64_t milliseconds, Step step);
  void Soon(Step step) { After(0, std::move(step)); }

  // Properties and paths.
  std::string Text(uint32_t key);
  ComponentPath ConfigPath();
  ComponentPath SitePath(const std::string& folder, const std::string& file);
  IObj* FindSite(const std::string& host);

  // Schedule and renewal.
  void Start();
  void Stop();
  void RunCycleTicker();
  void StartCycle();
  void ListSiteFolders();
  void CollectHosts(std::vector<std::string> folders);
  void NextHost();
  void ApplySiteSettings(const std::string& host, const std::string& siteText);
  void PrepareHost();
  void ReadHostState(bool logsFolder);
  void CheckHostState(const std::string& text);
  void DecideRenewal(const std::string& certificate, int64_t sinceIssue);
  void StartUpdate();
  void UpdateStoredState(PropertyMap changes, Step then);
  struct StateChanges {
    PropertyMap changes;
    Step then;
  };
  void MergeStoredState(std::shared_ptr<StateChanges> pending);
  void StopOnError(const std::string& message);
  void EnsureAccountKey();

  // Exchange.
  void LogThen(const std::string& text, Step then);
  void ResetExchangeState();
  void SendRequest(Request kind, const std::string& url, std::string body, ReplyHandler handler);
  void RequestNonce(Step then);
  void OnNonceUpdated(Step then);
  void DownloadDirectory();
  void FinishStop(const std::string& message);
  // Takes the nonce for a signed request; with none, fetches one and runs
  // `again` after it, answering false.
  bool TakeNonce(std::string& nonce, Step again);
  // Signs and posts `payload` to `url` after its log line.
  void PostSigned(Request kind, const std::string& url, const std::string& nonce, const Value& payload,
                  const std::string& keyId, const std::string& logPrefix, bool logPayload, ReplyHandler handler);
  // Judges the status of a reply: true to go on; false after stopping with
  // `prefix` and the status.
  bool AcceptReply(const Reply& reply, bool allowCreated, const char* prefix, const char* logPrefix, Step next);
  bool ParseReplyJson(const Reply& reply, Value& out, const char* what);

  // Order flow.
  void OnDirectoryReply(Reply reply);
  void CreateAccount();
  void OnCreateAccountReply(Reply reply);
  void ParseCreateAccountResult(const Reply& reply);
  void PlaceOrder();
  void OnPlaceOrderReply(Reply reply);
  void ParsePlaceOrderResult(const Reply& reply);
  void GetChallenges();
  void OnOrderAuthReply(Reply reply);
  void ParseChallenges(const Reply& reply);
  void AcceptChallenge();
  void OnAcceptChallengeReply(Reply reply);
  void Finalize();
  void OnFinalizeReply(Reply reply);
  void ParseFinalizeResult(const Reply& reply);
  void PollOrderStatus();
  void OnOrderStatusReply(Reply reply);
  void ParseOrderStatus(const Reply& reply);
  void DownloadCertificate(const std::string& url);
  void OnDownloadCertReply(Reply reply);

  // Certificate check and storage.
  void CheckDownloadedCertificate(const std::string& certificate);
  struct CertificateFiles;
  void SaveCertificate(std::string certificate, std::string privateKey);
  void BackupPublicPem(std::shared_ptr<CertificateFiles> files);
  void WritePublicPem(std::shared_ptr<CertificateFiles> files);
  void BackupPrivatePem(std::shared_ptr<CertificateFiles> files, uint32_t error);
  void WritePrivatePem(std::shared_ptr<CertificateFiles> files);
  void FinishCertificateSave(uint32_t error);
  void ReadCurrentCertificate(int64_t sinceIssue);

  Waiting waiting_ = Waiting::kNothing;
  uint64_t timerDue_ = 0;
  ComponentPath logPath_;
  std::string serverSettings_;
  std::vector<std::string> hostQueue_;
  int32_t cycleCountdown_ = 10;
  std::string lastReportedError_;
  bool forceCheck_ = false;
  int64_t replyStatus_ = 0;
  PropertyMap replyHeaders_;
  int64_t replyContentLength_ = 0;
  int32_t chHttpServed_ = 0;
  // Polls of the authorization and of the order in the current run.
  uint32_t pollCount_ = 0;
  // Last, so that it goes first: the continuations of the pending step
  // (guard_.Resume) and the request's progress callables (guard_.Bind).
  LifetimeGuard guard_;
};

}  // namespace bh
