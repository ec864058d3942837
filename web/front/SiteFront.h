#pragma once
// The run-time object of one site (type "site"). It takes every request of
// the site from the HTTP server (forwarded address, access log, readiness
// gate, HTTPS redirect, redirect rules, then the session store), answers
// the site's messages, and keeps its settings current through the reload
// chain of its settings files. Main thread only.
//
// Life: made by the sites service with "type", "name" and "path"; the
// second set-up phase makes the four child stores and draws the rotating
// keys; "running" going true starts the timers and the first reload, and
// until that reload has finished every request is answered 500. Destroy
// stops the site, destroys the children last to first and drops the owner.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object/IChildIndex.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "files/path/ComponentPath.h"
#include "net/http/IHTTPServerSocket.h"
#include "web/front/AccessLog.h"
#include "web/front/CertificateHolder.h"
#include "web/front/VisitStatistics.h"

namespace bh {

// The session sweep's figures: the base of the delay between sweeps (150
// to 300 seconds) from a "session_ttl" value, and the session lifetime
// (300 seconds to ten years) from the server settings.
uint32_t SessionSweepBaseSeconds(const Value& ttl);
uint32_t SessionLifetimeSeconds(const PropertyMap& serverSettings);

// The text of one listen entry: an IPv4 or bracketed IPv6 address, or an
// onion service key in base 32, then ":" and the port; empty for any other
// length.
std::string ListenEntryText(std::string_view entry);

class SiteFront : public ObjectImpl<ContainerObjectBase, IChildIndex, IHTTPServerSocketUser> {
 public:
  using Callable = std::function<void()>;

  // IChildIndex: children are found by "name" only.
  bool HasIndex(uint32_t key) override;
  ObjectList FindIndexed(const Value& value, uint32_t key) override;

  // ISocketUser: the listener's end is not the site's.
  void OnClosed(NetErrorCode) override {}
  // IHTTPServerSocketUser: the request entry.
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override;

  // IMsg: user levels, "reload", and the feed and chat notices forwarded
  // to those children.
  Value Handle(const Value& message, const Value& argument) override;

  // IProp: the flags, the listening summary, the all-is-well flag and
  // the status texts are computed on every read.
  Value Get(const Value& key) override;
  // IProp: the reactions to "running", server settings, the certificate
  // and "purge" follow every real change.
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // Starts the reload chain from its first step, cancelling a step still
  // outstanding.
  void ReloadSettings();
  // Draws new rotating keys, keeping the former ones.
  void RotateKeys();
  // Appends the pending access-log lines now, through the synchronous
  // file calls.
  void FlushAccessLogNow();
  // The timed flush.
  void FlushAccessLog();

  // Removes the session files older than the session lifetime, one at a
  // time, then arms the next sweep.
  void SweepSessions();
  // One step of the walk that writes the statistics buckets' events to
  // their daily files, one bucket per step.
  void FlushVisitEvents();
  void ArmSessionSweep();

  bool IsReady() const noexcept { return ready_; }
  bool IsLoading() const noexcept { return !notLoading_; }
  bool SslRedirect() const noexcept { return sslRedir_; }
  bool TrustsForwardedFor() const noexcept { return forwardedFor_; }
  uint32_t ReloadCountdown() const noexcept { return reloadCountdown_; }
  const PropertyMap& RedirectMap() const noexcept { return redirects_; }
  const AccessLogConfig& AccessLog() const noexcept { return accessLog_; }
  const std::string& PendingAccessLog() const noexcept { return pendingLog_; }
  const std::shared_ptr<CertificateHolder>& Certificate() const noexcept { return certificate_; }
  const VisitStatistics& Statistics() const noexcept { return statistics_; }
  const std::string& GatherImage() const noexcept { return gatherImage_; }

  // The site folder: the "path" property as path components.
  ComponentPath SitePath();

 protected:
  SiteFront();
  ~SiteFront() override;

 private:
  // The reload chain; each step takes the rest of the chain.
  void LoadBuiltInTemplates(Callable next);
  void LoadCustomHtml(Callable next);
  void ReadCustomSnippets(std::vector<std::string> names, std::shared_ptr<PropertyMap> snippets, Callable next);
  void LoadProtectionRules(uint32_t ruleSet, Callable next);
  void DeriveUserDirProtection();
  void LoadSettingsFiles(Callable next);
  void LoadCertificateFiles(Callable next);
  void LoadRedirectsAndForwards(Callable next);
  void ApplyCertificateFiles(std::string pem, std::string key);
  void FinishSettingsReload();
  // Reads `file` of `folder` below the site's "0_site" and hands the text
  // to `then`; the read is the pending step.
  void ReadSiteFile(const std::string& folder, const std::string& file, uint64_t limit,
                    std::function<void(std::string)> then);
  std::string PortsStatusText();
  int32_t AllIsWell();
  Value StatusText(bool shortForm);
  void ApplyStatisticsSettings();
  void SendGatherImage(const HttpRequestHead& head, InterfacePtr<IHTTPRequestSocket> connection);
  void OnReloadTick();

  // The owner's (sites service's) value of a settings property.
  Value ServiceValue(uint32_t key);
  void SetMapOverlay(uint32_t key, const PropertyMap& site);
  void SetListExtension(uint32_t key, std::string_view text);

  void OnRunningChanged(bool running);
  void ArmAccessLogFlush();
  void StartAccessLog(const HttpRequestHead& head, IHTTPRequestSocket& connection);
  IObj* FindChildOfType(uint32_t type);
  void CancelPending();

  bool forwardedFor_ = false;
  bool ready_ = false;
  bool notLoading_ = false;
  bool sslRedir_ = true;
  bool advancedStats_ = false;
  uint32_t reloadCountdown_ = 0;
  uint64_t lastKeyRotation_ = 0;
  bool keysDrawn_ = false;
  std::string gatherPrefix_;
  std::string gatherImage_;
  std::string gatherImageType_;
  VisitStatistics statistics_;
  std::string eventFlushPosition_;
  std::function<void()> eventFlush_;
  PropertyMap redirects_;
  std::function<void()> pendingStep_;
  std::function<void()> sessionSweep_;
  std::function<void()> sessionRemoval_;
  std::function<void()> accessLogTimer_;
  std::function<void()> pendingLogWrite_;
  AccessLogConfig accessLog_;
  std::string pendingLog_;
  // Shared with the TLS name selection through "https_cert", so that the
  // holder lives as long as anyone who can reach it.
  std::shared_ptr<CertificateHolder> certificate_;
  // Ends the continuations of this object that are still queued when it
  // goes.
  std::shared_ptr<bool> alive_;
};

}  // namespace bh
