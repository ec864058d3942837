// The difference of two versions of a page: the rights, both version
// files and their authors on the main thread, the comparison on a worker
// of the thread pool, and the result as HTML in the site's "diff.html".
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "base/diff/TextDiff.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "core/app/ThreadPool.h"
#include "core/time/Clock.h"
#include "files/whole/WholeFileRead.h"
#include "net/http/IHttpResponse.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/access/UserLevelVariables.h"
#include "web/front/ReplyWriters.h"
#include "web/pages/PageEngine.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/VersionFiles.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kDiffSettingsLimit = 10'000'000;
constexpr uint64_t kDiffCurrentLimit = 100;
constexpr uint64_t kDiffVersionLimit = 100'000'000;
constexpr uint64_t kDiffBodyLimit = 4096;
constexpr size_t kDiffEditLimit = 500;
constexpr uint32_t kDiffUserNameKey = HashName("username");

enum DiffRight : size_t { kDiffHistory, kDiffEdit, kDiffBrowseDisabled, kDiffHistoryFull, kDiffFullIps, kDiffView,
                          kDiffRightCount };
constexpr const char* kDiffRightNames[kDiffRightCount] = {"history",     "edit",    "browse_disabled",
                                                          "historyfull", "fullips", "view"};

std::atomic<int32_t> runningDiffs{0};

std::mutex& ComparisonGateMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& ComparisonGate() {
  static std::function<void()> gate;
  return gate;
}

// One admitted comparison. It is given back when the last holder lets go:
// the completion on the main thread, or, when the request went away, the
// worker's dropped work or result. So a comparison that still runs on its
// worker keeps counting, and the cap bounds the busy workers.
struct DiffAdmission {
  DiffAdmission() { runningDiffs.fetch_add(1); }
  ~DiffAdmission() { runningDiffs.fetch_sub(1); }
  DiffAdmission(const DiffAdmission&) = delete;
  DiffAdmission& operator=(const DiffAdmission&) = delete;
};

Value DiffYes() { return Value(int32_t{1}); }

std::string DiffContentOf(const PropertyMap& record) { return record.GetByName("content").CopyString(); }

}  // namespace

int32_t PageDiffHandler::RunningDiffCount() { return runningDiffs.load(); }

void PageDiffHandler::SetComparisonGate(std::function<void()> gate) {
  std::lock_guard<std::mutex> lock(ComparisonGateMutex());
  ComparisonGate() = std::move(gate);
}

void PageDiffHandler::HandleRequest(InterfacePtr<IHttpResponse> request) { StartRequest(std::move(request)); }

void PageDiffHandler::OnSessionLoaded() {
  Slot(0) = ReadFileCached(PageFile("settings.txt"), 0, kDiffSettingsLimit, [this](std::string text, uint32_t) {
    DropSlot(0);
    Slot(0) = LoadUserAndContinue(Site(), Path().segments, SessionText(kDiffUserNameKey),
                                  [this, text = std::move(text)](uint32_t level) mutable {
                                    DropSlot(0);
                                    OnVisitorLevel(std::move(text), level);
                                  });
  });
}

void PageDiffHandler::OnVisitorLevel(std::string settingsText, uint32_t level) {
  level_ = level;
  pageSettings_ = ParseNameValueLines(settingsText);
  Slot(0) = ReadFileCached(PageFile("current.txt"), 0, kDiffCurrentLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    OnCurrentRead(std::move(text), error);
  });
}

void PageDiffHandler::OnCurrentRead(std::string text, uint32_t error) {
  currentVersion_ = ParseCurrentVersionText(text);
  if (error != 0) {
    ServerError();
    return;
  }
  AskRight(kDiffHistory);
}

void PageDiffHandler::AskRight(size_t index) {
  Slot(0) = CheckAccessLevel(Session(), level_, Target(), Protection(), kDiffRightNames[index],
                             [this, index](uint32_t answer) {
                               DropSlot(0);
                               OnRightAnswer(index, answer);
                             });
}

void PageDiffHandler::OnRightAnswer(size_t index, uint32_t answer) {
  const bool allowed = answer == 0;
  switch (index) {
    case kDiffHistory:
    case kDiffView:
      if (!allowed) {
        RenderMessageAndEnd("Insufficient permission to view this page", 403);
        return;
      }
      break;
    case kDiffEdit: mayEdit_ = allowed; break;
    case kDiffBrowseDisabled:
      if (!allowed && HasDisabledSegment(Path().segments)) {
        RenderMessageAndEnd("This page does not exist", 404);
        return;
      }
      break;
    case kDiffHistoryFull: mayViewAll_ = allowed; break;
    case kDiffFullIps: mayFullIps_ = allowed; break;
    default: break;
  }
  if (index + 1 < kDiffRightCount) {
    AskRight(index + 1);
    return;
  }
  newerVersion_ = ParseUInt(Path().parameters.GetByName("new").GetString());
  olderVersion_ = ParseUInt(Path().parameters.GetByName("old").GetString());
  if (newerVersion_ == 0) newerVersion_ = currentVersion_;
  if (olderVersion_ == 0) olderVersion_ = currentVersion_;
  if (newerVersion_ == 0 || olderVersion_ == 0) {
    ServerError();
    return;
  }
  Slot(0) = ReadFileCached(PageFile(VersionFileName(newerVersion_)), 0, kDiffVersionLimit,
                           [this](std::string text, uint32_t error) {
                             DropSlot(0);
                             OnNewerRead(std::move(text), error);
                           });
}

namespace {

bool MayCompareVersion(bool mayViewAll, uint32_t number, uint32_t current, const PropertyMap& record,
                       IProp* session) {
  return mayViewAll || number == current || IsVisitorsVersion(record, session);
}

}  // namespace

void PageDiffHandler::OnNewerRead(std::string text, uint32_t error) {
  if (error != 0) {
    ServerError();
    return;
  }
  const std::vector<std::string>& segments = Path().segments;
  if (newerVersion_ == currentVersion_ && olderVersion_ == currentVersion_ && segments.size() >= 2 &&
      segments[0].size() == 8 && EqualsNoCase(std::string_view(segments[0]), "template")) {
    if (std::optional<std::string> builtIn = LoadBuiltInPageText(segments)) {
      text = std::move(*builtIn);
      builtinDefault_ = true;
    }
  }
  newerRecord_ = ParseRecordText(text);
  if (!MayCompareVersion(mayViewAll_, newerVersion_, currentVersion_, newerRecord_, SessionProps())) {
    RenderMessageAndEnd("Insufficient permission to diff specified newer version of this page", 403);
    return;
  }
  Slot(0) = ReadFileCached(PageFile(VersionFileName(olderVersion_)), 0, kDiffVersionLimit,
                           [this](std::string older, uint32_t code) {
                             DropSlot(0);
                             OnOlderRead(std::move(older), code);
                           });
}

void PageDiffHandler::OnOlderRead(std::string text, uint32_t error) {
  if (error != 0) {
    ServerError();
    return;
  }
  olderRecord_ = ParseRecordText(text);
  if (!MayCompareVersion(mayViewAll_, olderVersion_, currentVersion_, olderRecord_, SessionProps())) {
    RenderMessageAndEnd("Insufficient permission to diff specified older version of this page", 403);
    return;
  }
  Slot(0) = GetUserRecord(Site(), olderRecord_.GetByName("user").GetString(), Path().segments,
                          [this](PropertyMap author, uint32_t) {
                            DropSlot(0);
                            olderAuthor_ = std::move(author);
                            Slot(0) = GetUserRecord(Site(), newerRecord_.GetByName("user").GetString(),
                                                    Path().segments, [this](PropertyMap newer, uint32_t) {
                                                      DropSlot(0);
                                                      OnNewerAuthor(std::move(newer));
                                                    });
                          });
}

void PageDiffHandler::OnNewerAuthor(PropertyMap record) {
  newerAuthor_ = std::move(record);
  Request()->WaitForBody(kDiffBodyLimit, [this, alive = Alive()](std::string) {
    if (*alive) OnBodyReceived();
  });
}

void PageDiffHandler::OnBodyReceived() {
  auto entry = [this](uint32_t number, const PropertyMap& record, PropertyMap author, const char* side) {
    PropertyMap e;
    e.SetByName("user", Value(std::move(author)));
    e.SetByName("version", Value(number));
    e.SetByName("time", Value(ParseUInt64(record.GetByName("time").ToString())));
    e.SetByName("comment", Value(VersionComment(record)));
    e.SetByName("ip", VersionAddress(record, mayFullIps_));
    if (number == currentVersion_) e.SetByName("current", DiffYes());
    e.SetByName(side, DiffYes());
    return Value(std::move(e));
  };
  ValueList versions;
  if (builtinDefault_) {
    PropertyMap e;
    e.SetByName("version", Value("default"));
    e.SetByName("time", Value(UnixTimeNow()));
    e.SetByName("comment", Value("built-in default template"));
    e.SetByName("new", DiffYes());
    e.SetByName("default", DiffYes());
    versions.push_back(Value(std::move(e)));
  } else {
    versions.push_back(entry(newerVersion_, newerRecord_, std::move(newerAuthor_), "new"));
  }
  versions.push_back(entry(olderVersion_, olderRecord_, std::move(olderAuthor_), "old"));
  PropertyMap vars;
  vars.SetByName("versions", Value(std::move(versions)));
  if (mayEdit_) vars.SetByName("allow_edit", DiffYes());
  vars.SetByName("allow_history", DiffYes());
  vars.SetByName("allow_view", DiffYes());
  AddPageTitleVariables(vars, pageSettings_);
  vars.SetByName("title", pageSettings_.GetByName("title"));
  StartDifferenceJob(std::move(vars));
}

void PageDiffHandler::StartDifferenceJob(PropertyMap vars) {
  if (runningDiffs.load() >= kMaxRunningDiffs) {
    ServerError();
    return;
  }
  auto admission = std::make_shared<DiffAdmission>();
  std::string older = DiffContentOf(olderRecord_);
  std::string newer = DiffContentOf(newerRecord_);
  olderRecord_ = PropertyMap();
  newerRecord_ = PropertyMap();
  ThreadPool::JobCancel job = GetThreadPool().Post(
      [this, alive = Alive(), admission = std::move(admission), older = std::move(older), newer = std::move(newer),
       vars = std::move(vars)]() mutable -> ThreadPool::Result {
        {
          std::function<void()> gate;
          {
            std::lock_guard<std::mutex> lock(ComparisonGateMutex());
            gate = ComparisonGate();
          }
          if (gate) gate();
        }
        const DiffMarkers markers{"\x02", "\x03", "\x04", "\x05"};
        std::string marked = LineDiff(SanitizeControlChars(older, LineBreaks::Keep, -1),
                                      SanitizeControlChars(newer, LineBreaks::Keep, -1), markers, kDiffEditLimit);
        return [this, alive = std::move(alive), admission = std::move(admission), marked = std::move(marked),
                vars = std::move(vars)]() mutable {
          admission.reset();
          if (*alive) OnDifferenceReady(std::move(marked), std::move(vars));
        };
      });
  // Dropping the job lets a running comparison finish on its worker; its
  // admission is given back only then.
  Slot(0) = [job] { job(ThreadPool::kCancelLinger); };
}

void PageDiffHandler::OnDifferenceReady(std::string marked, PropertyMap vars) {
  DropSlot(0);
  vars.SetByName("output", Value("<code>" + DifferenceToHtml(marked) + "</code>"));
  RenderTemplateAndEnd(std::move(vars), "diff.html", 200);
}

void PageDiffHandler::ServerError() {
  InterfacePtr<IHttpResponse> request = Request();
  SendServerErrorReply(std::move(request));
  End();
}

}  // namespace bh
