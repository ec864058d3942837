// The settings files of a new site and its first user's record.
#include <memory>

#include "base/text/BaseEncoding.h"
#include "base/unicode/TextFold.h"
#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "crypto/Bcrypt.h"
#include "files/error/FileError.h"
#include "files/whole/WholeFileWrite.h"
#include "net/address/PackedAddress.h"
#include "web/site/create/SiteCreation.h"
#include "web/site/files/TextHelpers.h"

namespace bh {
namespace {

// One file of a chain: the progress line before it (none when empty), its
// lines, and what follows once it is written.
struct SettingsFileStep {
  std::string name;
  std::string announce;
  std::string content;
  bool privateFile = false;
};

void StartSettingsPause(const SiteCreationStatePtr& state, StepResult next) {
  state->cancel->Set(GetApplication().ScheduleAt(MonotonicNanoseconds() + kSettingsPauseNs, [state, next] {
    state->cancel->Clear();
    next("");
  }));
}

// Writes the files in order; after the last one `after` decides whether the
// pause comes before the continuation.
void WriteSettingsChain(SiteCreationStatePtr state, std::vector<SettingsFileStep> steps, size_t index,
                        bool pauseAfter, StepResult next) {
  if (index >= steps.size()) {
    if (pauseAfter) {
      StartSettingsPause(state, std::move(next));
    } else {
      next("");
    }
    return;
  }
  const SettingsFileStep& step = steps[index];
  if (!step.announce.empty()) state->progress(step.announce);
  const ComponentPath path = state->SettingsFile(step.name);
  std::string content = step.content;
  const char* letters = step.privateFile ? "ctp" : "ct";
  auto shared = std::make_shared<std::vector<SettingsFileStep>>(std::move(steps));
  CancelHandle handle = WriteFileAsync(path, std::move(content), 0, letters,
                                       [state, shared, index, pauseAfter, next, path](uint32_t error) {
                                         state->cancel->Clear();
                                         if (error != 0) {
                                           next("Error creating file: " + SystemErrorText(error) + "\n at " +
                                                JoinPath(path));
                                           return;
                                         }
                                         state->progress("Created file " + JoinPath(path));
                                         WriteSettingsChain(state, std::move(*shared), index + 1, pauseAfter, next);
                                       });
  state->cancel->Set([handle] { handle(); });
}

std::string SettingsLine(const std::string& key, const std::string& value) {
  return key + ":" + SettingsLineValue(value) + "\n";
}

}  // namespace

const std::string& SiteCreationState::Entry(size_t index) const {
  static const std::string kEmpty;
  return index < request.size() ? request[index] : kEmpty;
}

ComponentPath SiteCreationState::ConfigPath() {
  ComponentPath path;
  if (auto* props = CastTo<IProp>(GetAppObject())) {
    const Value parts = props->Get(Value(HashName("config_path")));
    for (const std::string& part : parts.GetStringList()) path.push_back(part);
  }
  return path;
}

ComponentPath SiteCreationState::SettingsFile(const std::string& name) const {
  ComponentPath path = ConfigPath();
  path.push_back(tempName);
  path.push_back("0_site");
  path.push_back("settings");
  path.push_back(name);
  return path;
}

std::string SettingsLineValue(const std::string& value) {
  std::string folded = value;
  for (char& c : folded) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return folded;
}

std::string DnsSettingsText(const SiteCreationState& state) {
  return SettingsLine("domain", state.Entry(0)) + "soa:auto\n";
}

std::string DynamicDnsSettingsText(const SiteCreationState& state) {
  return SettingsLine("ip_check_url", state.Entry(2)) + SettingsLine("update_url", state.Entry(1));
}

std::string LayoutSettingsText(const SiteCreationState& state) {
  return SettingsLine("site_title", state.Entry(3)) + SettingsLine("site_motto", state.Entry(4));
}

std::string AcmeSettingsText(const SiteCreationState& state) { return SettingsLine("server_url", state.Entry(7)); }

std::string OnionBuiltInServerText(const SiteCreationState& state) {
  return "tor_hs_privkey:" + Base32Encode(state.Entry(8)) +
         "\nhttp_port:80\nhttps_port:0\nout_onion_client:tor\nout_internet_client:tor\n";
}

std::string OnionProxyServerText(const SiteCreationState& state) {
  PackedAddress listen = ParseHostPort(state.Entry(9), 0);
  if (listen.empty()) listen = ParseHostPort("127.0.0.1:8080", 0);
  PackedAddress proxy = ParseHostPort(state.Entry(10), 0);
  if (proxy.empty()) proxy = ParseHostPort("127.0.0.1:9050", 0);
  std::string text = "listen:" + AddressToString(listen) + "\nhttp_listen_port:" +
                     std::to_string(PackedPort(listen)) + "\nhttps_port:0\nipmode:4\n";
  if (IsLoopbackAddress(proxy)) text += "out_ipmode:4\nout_addr_4:127.0.0.1\n";
  text += "proxy_proto:socks5\nproxy_address:" + AddressToString(proxy) + "\nproxy_port:" +
          std::to_string(PackedPort(proxy)) +
          "\nproxy_resolving:1\nout_onion_client:proxy\nout_internet_client:proxy\n";
  return text;
}

void WriteSiteKindSettings(SiteCreationStatePtr state, StepResult next) {
  std::vector<SettingsFileStep> steps;
  const SiteCreationState& s = *state;
  switch (s.kind) {
    case kHostingOwnDns:
      steps.push_back({"dns.txt", "Writing settings file dns.txt...", DnsSettingsText(s)});
      steps.push_back({"server.txt", "", ""});
      break;
    case kHostingDynamicDns:
      steps.push_back({"ddns.txt", "Writing settings file ddns.txt...", DynamicDnsSettingsText(s)});
      steps.push_back({"server.txt", "", ""});
      break;
    case kHostingOnionProxy:
      steps.push_back({"server.txt", "Writing settings file server.txt...", OnionProxyServerText(s)});
      break;
    case kHostingPlain:
      steps.push_back({"server.txt", "Writing settings file server.txt...", ""});
      break;
    case kHostingOnionBuiltIn:
      // The onion service's secret key: readable by the owner only.
      steps.push_back({"server.txt", "Writing settings file server.txt...", OnionBuiltInServerText(s), true});
      break;
    default:
      next("");
      return;
  }
  WriteSettingsChain(std::move(state), std::move(steps), 0, true, std::move(next));
}

void WriteLayoutSettings(SiteCreationStatePtr state, StepResult next) {
  std::vector<SettingsFileStep> steps;
  steps.push_back({"layout.txt", "Writing settings file layout.txt...", LayoutSettingsText(*state)});
  const bool acme = !state->Entry(7).empty();
  if (acme) steps.push_back({"acme.txt", "Writing settings file acme.txt...", AcmeSettingsText(*state)});
  WriteSettingsChain(std::move(state), std::move(steps), 0, acme, std::move(next));
}

void CreateFirstUser(SiteCreationStatePtr state, StepResult next) {
  state->progress("Creating user...");
  const std::string& name = state->Entry(5);
  const std::string folded = TextFold(name, FoldCase::Yes, StripAccents::Yes);
  if (!IsUsableSiteFolderName(folded)) {
    // The wizard checks the name; a request that bypassed it must not reach
    // outside the users folder.
    next("Error creating user: the user name cannot name a file");
    return;
  }
  const std::string content = SettingsLine("name", name) +
                              "password:" + Bcrypt(state->Entry(6), kFirstUserBcryptCost) + "\nlevel:100\n" +
                              "jointime:" + std::to_string(UnixTimeNow()) + "\n";
  ComponentPath path = SiteCreationState::ConfigPath();
  path.push_back(state->tempName);
  path.push_back("0_site");
  path.push_back("users");
  path.push_back(folded + ".txt");
  // The record holds the password hash: the owner alone may read it.
  CancelHandle handle = WriteFileAsync(path, content, 0, "ctp", [state, next, path](uint32_t error) {
    state->cancel->Clear();
    if (error != 0) {
      next("Error creating file: " + SystemErrorText(error) + "\n at " + JoinPath(path));
      return;
    }
    state->progress("Created user OK");
    next("");
  });
  state->cancel->Set([handle] { handle(); });
}

}  // namespace bh
