#pragma once
// Creating a new site from the new-site wizard's answers. The job builds the
// site in a temporary folder of the configuration folder: the standard
// folders and files, the settings files of the hosting kind, layout.txt
// (and acme.txt), the first user; then it moves the folder to the host
// name and asks the sites service to reload. Progress comes as text lines;
// the job ends with one call of `finished`: "" for success, else the error.
//
// Request entries by position: 0 host name, 1 dynamic-DNS update URL, 2
// IP-check URL, 3 title, 4 motto, 5 first user's name, 6 password, 7 ACME
// server URL or "", 8 onion-service key (32 raw bytes), 9 listen address,
// 10 SOCKS5 proxy address. Missing entries count as empty.
//
// Main thread. The returned handle cancels the wait in progress; a
// cancelled job sends nothing more and leaves what it made in place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "web/site/create/SiteFolderLayout.h"

namespace bh {

enum SiteHostingKind : int32_t {
  kHostingOwnDns = 1,
  kHostingDynamicDns = 2,
  kHostingOnionProxy = 3,
  kHostingPlain = 4,
  kHostingOnionBuiltIn = 5,
};

inline constexpr uint64_t kSettingsPauseNs = 80'000'000ull;
inline constexpr uint32_t kFirstUserBcryptCost = 10;

// What the settings steps and the first user share with the job.
struct SiteCreationState {
  std::vector<std::string> request;
  int32_t kind = 0;
  std::string tempName;  // the temporary site folder below the configuration folder
  ProgressLine progress;
  CancelSlotPtr cancel;

  const std::string& Entry(size_t index) const;
  // config_path of the application object, as components.
  static ComponentPath ConfigPath();
  ComponentPath SettingsFile(const std::string& name) const;
};
using SiteCreationStatePtr = std::shared_ptr<SiteCreationState>;

// Lower-cases "A" to "Z" of request[0] in place, then starts the job.
CancelCallable StartSiteCreation(std::vector<std::string>& request, int32_t kind, ProgressLine progress,
                                 StepResult finished);

// Whether a host name may name a folder directly inside the configuration
// folder: not empty, not "." or "..", no "/", "\\" or control bytes.
bool IsUsableSiteFolderName(const std::string& name);

// The settings lines of each file, as written.
std::string DnsSettingsText(const SiteCreationState& state);
std::string DynamicDnsSettingsText(const SiteCreationState& state);
std::string LayoutSettingsText(const SiteCreationState& state);
std::string AcmeSettingsText(const SiteCreationState& state);
std::string OnionProxyServerText(const SiteCreationState& state);
std::string OnionBuiltInServerText(const SiteCreationState& state);
// A value as one settings line can hold it: line breaks become blanks, so
// that a value never starts a key of its own.
std::string SettingsLineValue(const std::string& value);

void WriteSiteKindSettings(SiteCreationStatePtr state, StepResult next);
void WriteLayoutSettings(SiteCreationStatePtr state, StepResult next);
void CreateFirstUser(SiteCreationStatePtr state, StepResult next);

}  // namespace bh
