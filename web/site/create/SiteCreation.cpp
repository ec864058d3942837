#include "web/site/create/SiteCreation.h"

#include <memory>

#include "base/misc/Random.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"

namespace bh {
namespace {

struct SiteCreationJob {
  SiteCreationStatePtr state;
  StepResult finished;
  // Set once the job has ended or been cancelled: nothing more is sent.
  bool over = false;
};
using SiteCreationJobPtr = std::shared_ptr<SiteCreationJob>;

ComponentPath SiteFolderPath(const std::string& name) {
  ComponentPath path = SiteCreationState::ConfigPath();
  path.push_back(name);
  return path;
}

void FinishSiteCreation(const SiteCreationJobPtr& job, const std::string& result) {
  if (job->over) return;
  job->over = true;
  job->state->cancel->Clear();
  job->finished(result);
}

// Posts `step` as the job's next task, cancellable through the slot; a
// non-empty `error` ends the job instead.
void PostSiteStep(const SiteCreationJobPtr& job, const std::string& error, std::function<void()> step) {
  if (job->over) return;
  if (!error.empty()) {
    FinishSiteCreation(job, error);
    return;
  }
  job->state->cancel->Set(PostCancellableToMainThread([job, step = std::move(step)] {
    job->state->cancel->Clear();
    if (!job->over) step();
  }));
}

StepResult NextStep(const SiteCreationJobPtr& job, std::function<void()> step) {
  return [job, step = std::move(step)](const std::string& error) { PostSiteStep(job, error, step); };
}

void OnCompletedSiteMoved(const SiteCreationJobPtr& job, const std::string& from, const std::string& to,
                          uint32_t error) {
  job->state->cancel->Clear();
  if (error != 0) {
    FinishSiteCreation(job, "Error moving completed site directory from " + from + " to " + to + "  -  " +
                                SystemErrorText(error));
    return;
  }
  job->state->progress(" ");
  job->state->progress("SUCCESS!  New site created.");
  if (auto* msg = CastTo<IMsg>(GetSitesService().Get())) msg->Handle(Value(HashName("reload")), Value(int32_t{0}));
  if (auto* msg = CastTo<IMsg>(GetSiteListService().Get())) msg->Handle(Value(HashName("refresh")), Value(int32_t{0}));
  FinishSiteCreation(job, "");
}

void MoveCompletedSite(const SiteCreationJobPtr& job) {
  SiteCreationState& state = *job->state;
  state.progress("Finished writing settings files.");
  const ComponentPath from = SiteFolderPath(state.tempName);
  const ComponentPath to = SiteFolderPath(state.Entry(0));
  const std::string fromText = JoinPath(from);
  const std::string toText = JoinPath(to);
  state.progress("Moving completed site directory from " + fromText + " to " + toText);
  state.cancel->Set(GetAsyncFileSys().FastMove(from, to, [job, fromText, toText](uint32_t error) {
    OnCompletedSiteMoved(job, fromText, toText, error);
  }));
}

void RunSiteSettingsSteps(const SiteCreationJobPtr& job) {
  SiteCreationState& state = *job->state;
  state.progress("Finished writing default site.");
  auto firstUser = [job] { CreateFirstUser(job->state, [job](const std::string& error) {
                             if (job->over) return;
                             if (!error.empty()) return FinishSiteCreation(job, error);
                             MoveCompletedSite(job);
                           }); };
  auto layout = [job, firstUser] {
    job->state->progress("Creating site-specific settings files...");
    PostSiteStep(job, "", [job, firstUser] { WriteLayoutSettings(job->state, NextStep(job, firstUser)); });
  };
  PostSiteStep(job, "", [job, layout] {
    WriteSiteKindSettings(job->state, [job, layout](const std::string& error) {
      if (job->over) return;
      if (!error.empty()) return FinishSiteCreation(job, error);
      layout();
    });
  });
}

void RunSiteDefaults(const SiteCreationJobPtr& job) {
  job->state->progress("Creating default site files and directories...");
  const ComponentPath site = SiteFolderPath(job->state->tempName);
  PostSiteStep(job, "", [job, site] {
    CreateSiteFolders(site, job->state->progress, NextStep(job, [job, site] {
                        WriteSiteFiles(site, job->state->progress, [job](const std::string& error) {
                          if (job->over) return;
                          if (!error.empty()) return FinishSiteCreation(job, error);
                          RunSiteSettingsSteps(job);
                        }, job->state->cancel);
                      }), job->state->cancel);
  });
}

void CreateSiteFolder(const SiteCreationJobPtr& job, bool retry);

void OnSiteFolderCreated(const SiteCreationJobPtr& job, const ComponentPath& folder, bool retry, uint32_t error) {
  job->state->cancel->Clear();
  if (error == 0) {
    job->state->progress("Created new site directory OK.");
    RunSiteDefaults(job);
    return;
  }
  if (!retry && (error == file_error::kFileExists || error == file_error::kAlreadyExists)) {
    ComponentPath backup = folder;
    backup.back() = "0_overwrote_" + std::to_string(UnixTimeNow()) + folder.back();
    job->state->progress("Backing up existing site directory of same name to:\n " + JoinPath(backup));
    job->state->cancel->Set(GetAsyncFileSys().FastMove(folder, backup, [job](uint32_t) {
      job->state->cancel->Clear();
      CreateSiteFolder(job, true);
    }));
    return;
  }
  FinishSiteCreation(job, "Error creating new site directory: " + SystemErrorText(error));
}

void CreateSiteFolder(const SiteCreationJobPtr& job, bool retry) {
  job->state->progress("Creating new site sub-directory within the main config directory...");
  const ComponentPath folder = SiteFolderPath(job->state->tempName);
  const uint32_t known = folder.size() >= 2 ? static_cast<uint32_t>(folder.size() - 2) : 0;
  job->state->cancel->Set(
      GetAsyncFileSys().CreateDir(folder, known, [job, folder, retry](uint32_t, uint32_t error) {
        OnSiteFolderCreated(job, folder, retry, error);
      }));
}

}  // namespace

bool IsUsableSiteFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

CancelCallable StartSiteCreation(std::vector<std::string>& request, int32_t kind, ProgressLine progress,
                                 StepResult finished) {
  if (request.empty()) request.emplace_back();
  for (char& c : request[0]) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto job = std::make_shared<SiteCreationJob>();
  job->state = std::make_shared<SiteCreationState>();
  SiteCreationState& state = *job->state;
  state.request = request;
  state.kind = kind;
  state.progress = std::move(progress);
  state.cancel = MakeCancelSlot();
  job->finished = std::move(finished);
  const uint32_t number = 1000 + Random32() % 9000;
  state.tempName = "0_create_site_" + std::to_string(UnixTimeNow()) + "_" + std::to_string(number) + "_" + request[0];
  if (!IsUsableSiteFolderName(request[0])) {
    // The host name names folders inside the configuration folder; one that
    // could leave it is refused before anything is made.
    PostSiteStep(job, "", [job] {
      FinishSiteCreation(job, "Error creating new site directory: the host name cannot name a folder");
    });
  } else {
    PostSiteStep(job, "", [job] { CreateSiteFolder(job, false); });
  }
  return [job] {
    job->over = true;
    job->state->cancel->Cancel();
  };
}

}  // namespace bh
