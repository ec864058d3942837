// The version list of a page: the page's settings, the visitor's level and
// rights, then every version file newest first, the visible ones as rows,
// one page of them rendered into the site's "versions.html".
#include <algorithm>
#include <utility>

#include "base/text/NumberText.h"
#include "base/url/PercentEncoding.h"
#include "files/dirs/EnumDirectory.h"
#include "files/error/FileError.h"
#include "files/whole/WholeFileRead.h"
#include "net/http/IHttpResponse.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/access/UserLevelVariables.h"
#include "web/front/FrontKeys.h"
#include "web/front/MultipartForm.h"
#include "web/front/ReplyWriters.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/VersionFiles.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kHistorySettingsLimit = 10'000'000;
constexpr uint64_t kHistoryCurrentLimit = 100;
constexpr uint64_t kHistoryVersionLimit = 4090;
constexpr uint64_t kHistoryBodyLimit = 4096;
constexpr uint32_t kHistoryUserNameKey = HashName("username");

// The rights asked, in order; the first two end the request when denied.
enum HistoryRight : size_t {
  kBrowseDisabled,
  kHistory,
  kHistoryFull,
  kProtectionChange,
  kLevelsChange,
  kTypeChange,
  kViewLog,
  kFullIps,
  kVersionChange,
  kVersionRemove,
  kDelete,
  kView,
  kEdit,
  kHistoryRightCount,
};
constexpr const char* kHistoryRightNames[kHistoryRightCount] = {
    "browse_disabled", "history", "historyfull", "protection_change", "user_levels_change", "type_change",
    "view_log",        "fullips", "versionchange", "versionremove",   "delete",             "view",
    "edit"};

Value HistoryYes() { return Value(int32_t{1}); }

}  // namespace

void PageHistoryHandler::HandleRequest(InterfacePtr<IHttpResponse> request) { StartRequest(std::move(request)); }

void PageHistoryHandler::OnSessionLoaded() {
  Slot(0) = ReadFileCached(PageFile("settings.txt"), 0, kHistorySettingsLimit, [this](std::string text, uint32_t) {
    DropSlot(0);
    OnSettingsText(std::move(text));
  });
}

void PageHistoryHandler::OnSettingsText(std::string text) {
  settingsText_ = std::move(text);
  Slot(0) = LoadUserAndContinue(Site(), Path().segments, SessionText(kHistoryUserNameKey), [this](uint32_t level) {
    DropSlot(0);
    OnVisitorLevel(level);
  });
}

void PageHistoryHandler::OnVisitorLevel(uint32_t level) {
  visitorLevel_ = level;
  pageSettings_ = ParseNameValueLines(settingsText_);
  Slot(0) = ReadFileCached(PageFile("current.txt"), 0, kHistoryCurrentLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    OnCurrentText(std::move(text), error);
  });
}

void PageHistoryHandler::OnCurrentText(std::string text, uint32_t error) {
  if (!text.empty()) currentVersion_ = ParseCurrentVersionText(text);
  if (error != 0 && error != file_error::kFileNotFound && error != file_error::kPathNotFound) {
    ServerError();
    return;
  }
  rights_.assign(kHistoryRightCount, false);
  AskRight(kBrowseDisabled);
}

void PageHistoryHandler::AskRight(size_t index) {
  Slot(0) = CheckAccessLevel(Session(), visitorLevel_, Target(), Protection(), kHistoryRightNames[index],
                             [this, index](uint32_t answer) {
                               DropSlot(0);
                               OnRightAnswer(index, answer);
                             });
}

void PageHistoryHandler::OnRightAnswer(size_t index, uint32_t answer) {
  const bool allowed = answer == 0;
  rights_[index] = allowed;
  if (index == kBrowseDisabled && !allowed && HasDisabledSegment(Path().segments)) {
    RenderMessageAndEnd("This page does not exist", 404);
    return;
  }
  if (index == kHistory && !allowed) {
    RenderMessageAndEnd("Insufficient permission to view this page", 403);
    return;
  }
  if (index + 1 < kHistoryRightCount) {
    AskRight(index + 1);
    return;
  }
  pageNumber_ = ParseUInt(Path().parameters.GetByName("p").GetString());
  uint32_t per = 0;
  if (auto* site = CastTo<IProp>(Site())) {
    per = ParseUInt(site->Get(Value(front::kLayoutSettings)).GetMap().GetByName("versions_per_page").GetString());
  }
  versionsPerPage_ = per == 0 ? 25 : std::max<uint32_t>(std::min<uint32_t>(per, 1000), 3);
  Slot(0) = EnumDirectory(PageFolder(), HiddenEntries::Include, kEnumWholeFolder,
                          [this](std::vector<std::string> names, uint32_t error, EnumContinuation) {
                            DropSlot(0);
                            OnDirectoryListed(std::move(names), error);
                          });
}

void PageHistoryHandler::OnDirectoryListed(std::vector<std::string> names, uint32_t error) {
  if (error == file_error::kFileNotFound || error == file_error::kPathNotFound) {
    InterfacePtr<IHttpResponse> request = Request();
    SendFoundReply(std::move(request), EncodeUri(Path().path) + "?create", Session());
    End();
    return;
  }
  if (error != 0) {
    ServerError();
    return;
  }
  for (const std::string& name : names) {
    uint32_t number = 0;
    if (ParseVersionFileName(name, number)) pendingVersions_.push_back(number);
  }
  std::sort(pendingVersions_.begin(), pendingVersions_.end());
  ReadNext();
}

void PageHistoryHandler::ReadNext() {
  if (!pendingVersions_.empty()) {
    const uint32_t number = pendingVersions_.back();
    pendingVersions_.pop_back();
    Slot(0) = ReadFileCached(PageFile(VersionFileName(number)), 0, kHistoryVersionLimit,
                             [this, number](std::string text, uint32_t error) {
                               DropSlot(0);
                               OnVersionText(number, std::move(text), error);
                             });
    return;
  }
  const uint32_t total = static_cast<uint32_t>(rows_.size());
  const uint32_t per = versionsPerPage_;
  const uint32_t pages = (per + total - 1) / per;
  pageNumber_ = std::min(pageNumber_, pages);
  const size_t first = pageNumber_ >= 1 ? size_t(per) * (pageNumber_ - 1) : 0;
  const size_t from = std::min(first, rows_.size());
  const size_t count = std::min<size_t>(per, rows_.size() - from);
  rows_ = ValueList(rows_.begin() + static_cast<ptrdiff_t>(from), rows_.begin() + static_cast<ptrdiff_t>(from + count));
  visibleCount_ = total;
  // The wait ends with the request; a body over the limit is answered by
  // the request itself.
  Request()->WaitForBody(kHistoryBodyLimit, [this, alive = Alive()](std::string) {
    if (*alive) OnBodyReceived();
  });
}

void PageHistoryHandler::OnVersionText(uint32_t number, std::string text, uint32_t error) {
  // A version removed since the listing is no longer part of the list.
  if (error == file_error::kFileNotFound || error == file_error::kPathNotFound) {
    ReadNext();
    return;
  }
  if (error != 0) {
    ServerError();
    return;
  }
  const PropertyMap record = ParseRecordText(text);
  const bool visible = (currentVersion_ != 0 && currentVersion_ == number) || rights_[kHistoryFull] ||
                       IsVisitorsVersion(record, SessionProps());
  if (!visible) {
    ReadNext();
    return;
  }
  PropertyMap row;
  row.SetByName("version", Value(number));
  row.SetByName("time", Value(ParseUInt64(record.GetByName("time").GetString())));
  row.SetByName("comment", Value(VersionComment(record)));
  row.SetByName("ip", VersionAddress(record, rights_[kFullIps]));
  if (currentVersion_ != 0) {
    const char* mark = number == currentVersion_ ? "current" : number < currentVersion_ ? "older" : "newer";
    row.SetByName(mark, HistoryYes());
  }
  Slot(0) = GetUserRecord(Site(), record.GetByName("user").GetString(), Path().segments,
                          [this, row = std::move(row)](PropertyMap author, uint32_t) mutable {
                            DropSlot(0);
                            OnAuthorRecord(std::move(row), std::move(author));
                          });
}

void PageHistoryHandler::OnAuthorRecord(PropertyMap row, PropertyMap record) {
  row.SetByName("user", Value(std::move(record)));
  rows_.push_back(Value(std::move(row)));
  ReadNext();
}

void PageHistoryHandler::OnBodyReceived() {
  const uint32_t per = versionsPerPage_;
  PropertyMap vars = PageListPaging(pageNumber_, (visibleCount_ + per - 1) / per, PropertyMap());
  vars.SetByName("form_key", Value(FormKeyOfSession(SessionProps())));
  if (IProp* session = SessionProps()) session->Set(Value(front::kPushCookie), Value(int32_t{1}));
  AddPageTitleVariables(vars, pageSettings_);
  if (pageSettings_.GetByName("needmod").IsTrue()) vars.SetByName("needmod", HistoryYes());
  vars.SetByName("versions", Value(std::move(rows_)));
  const std::pair<size_t, const char*> flags[] = {
      {kVersionChange, "allow_version_change"}, {kVersionRemove, "allow_version_delete"},
      {kDelete, "delete"},                      {kView, "allow_view"},
      {kEdit, "allow_edit"},                    {kHistoryFull, "show_full_versions"},
      {kLevelsChange, "allow_levels"},          {kTypeChange, "allow_type"},
      {kProtectionChange, "allow_protection"},  {kViewLog, "allow_log"},
  };
  for (const auto& flag : flags) {
    if (rights_[flag.first]) vars.SetByName(flag.second, HistoryYes());
  }
  if (currentVersion_ != 0) vars.SetByName("current_version", Value(currentVersion_));
  for (const char* always : {"is_page", "is_versioning", "allow_history"}) vars.SetByName(always, HistoryYes());
  if (rights_[kHistoryFull] && rights_[kVersionRemove]) vars.SetByName("allow_purge", HistoryYes());
  RenderTemplateAndEnd(std::move(vars), "versions.html", 200);
}

void PageHistoryHandler::ServerError() {
  InterfacePtr<IHttpResponse> request = Request();
  SendServerErrorReply(std::move(request));
  End();
}

}  // namespace bh
