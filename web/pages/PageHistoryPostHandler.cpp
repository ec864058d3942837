// The commands of the version list form: make a version the current one,
// remove versions (never the current one), and clear the moderation flag.
// The file steps run under the page's keyed lock; every outcome but an
// oversized body ends in a redirect back to the list.
#include <utility>

#include "base/text/NumberText.h"
#include "core/object/IMsg.h"
#include "core/registry/ServiceSlots.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/FileReadCache.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "net/http/IHttpResponse.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/front/MultipartForm.h"
#include "web/front/ReplyWriters.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/VersionFiles.h"
#include "web/render/templates/KeyedLock.h"
#include "web/site/ChangeLog.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kCommandSettingsLimit = 10'000'000;
constexpr uint64_t kCommandCurrentLimit = 100;
constexpr uint64_t kCommandVersionLimit = 4090;
constexpr uint32_t kCommandUserNameKey = HashName("username");
constexpr uint32_t kPageChangedMessage = 0x6753b98bu;
constexpr std::string_view kRemovePrefix = "cmd_remove_";

constexpr const char* kCommandRightNames[] = {"browse_disabled", "history", "historyfull", "versionchange",
                                              "versionremove"};
constexpr size_t kCommandRightCount = sizeof kCommandRightNames / sizeof kCommandRightNames[0];

}  // namespace

void PageHistoryPostHandler::HandleRequest(InterfacePtr<IHttpResponse> request) { StartRequest(std::move(request)); }

void PageHistoryPostHandler::OnSessionLoaded() {
  Slot(0) = ReadFileCached(PageFile("settings.txt"), 0, kCommandSettingsLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    if (error != 0) {
      RedirectBack();
      return;
    }
    settings_ = ParseNameValueLines(text);
    Slot(0) = LoadUserAndContinue(Site(), Path().segments, SessionText(kCommandUserNameKey), [this](uint32_t level) {
      DropSlot(0);
      level_ = level;
      AskRight(0);
    });
  });
}

void PageHistoryPostHandler::AskRight(size_t index) {
  Slot(0) = CheckAccessLevel(Session(), level_, Target(), Protection(), kCommandRightNames[index],
                             [this, index](uint32_t answer) {
                               DropSlot(0);
                               OnRightAnswer(index, answer);
                             });
}

void PageHistoryPostHandler::OnRightAnswer(size_t index, uint32_t answer) {
  const bool allowed = answer == 0;
  if ((index == 0 && !allowed && HasDisabledSegment(Path().segments)) || (index == 1 && !allowed)) {
    RedirectBack();
    return;
  }
  if (index == 2) mayViewAll_ = allowed;
  if (index == 3) mayChange_ = allowed;
  if (index == 4) mayRemove_ = allowed;
  if (index + 1 < kCommandRightCount) {
    AskRight(index + 1);
    return;
  }
  Request()->WaitForBody(kBodyLimit, [this, alive = Alive()](std::string body) {
    if (*alive) OnBodyReceived(std::move(body));
  });
}

void PageHistoryPostHandler::OnBodyReceived(std::string body) {
  form_ = ParseMultipartForm(Request()->GetRequest(), body);
  if (!FormKeyMatches(form_.GetByName("form_key"), FormKeyOfSession(SessionProps()))) {
    RedirectBack();
    return;
  }
  Slot(2) = AcquireKeyedLock(Value(StringList(PageFolder())), [this] { OnLocked(); });
}

void PageHistoryPostHandler::OnLocked() {
  const Value command = form_.GetByName("cmd_current");
  if (command.IsEmpty() || !mayChange_) {
    StartRemovals();
    return;
  }
  const uint32_t version = ParseUInt(command.GetString());
  Slot(0) = ReadFileCached(PageFile(VersionFileName(version)), 0, kCommandVersionLimit,
                           [this, version](std::string text, uint32_t error) {
                             DropSlot(0);
                             OnCurrentVersionText(version, std::move(text), error);
                           });
}

void PageHistoryPostHandler::OnCurrentVersionText(uint32_t version, std::string text, uint32_t error) {
  if (error != 0) {
    RedirectBack();
    return;
  }
  if (!mayViewAll_ && !IsOwnVersion(ParseRecordText(text), SessionProps())) {
    StartRemovals();
    return;
  }
  const uint64_t length = text.size();
  Slot(0) = WriteFileCached(PageFile("current.txt"), UIntToString(version), [this, length](uint32_t) {
    DropSlot(0);
    if (auto* list = CastTo<IMsg>(GetSiteListService().Get())) {
      ComponentPath page = PageFolder();
      page.pop_back();
      list->Handle(Value(kPageChangedMessage), Value(StringList(page)));
    }
    Slot(0) = AppendChangeLog("page", "change", Path().path, "", length, Session(), [this] {
      DropSlot(0);
      StartRemovals();
    });
  });
}

void PageHistoryPostHandler::StartRemovals() {
  if (!mayRemove_) {
    RewriteSettings();
    return;
  }
  Slot(0) = ReadFileCached(PageFile("current.txt"), 0, kCommandCurrentLimit, [this](std::string text, uint32_t) {
    DropSlot(0);
    const uint32_t current = ParseCurrentVersionText(text);
    for (const auto& entry : form_) {
      const std::string_view field = entry.first.GetString();
      if (!field.starts_with(kRemovePrefix)) continue;
      const uint32_t number = ParseUInt(field.substr(kRemovePrefix.size()));
      if (number != current) removals_.push_back(number);
    }
    RemoveNext();
  });
}

void PageHistoryPostHandler::RemoveNext() {
  if (removals_.empty()) {
    RewriteSettings();
    return;
  }
  const uint32_t number = removals_.back();
  removals_.pop_back();
  const ComponentPath file = PageFile(VersionFileName(number));
  Slot(0) = ReadFileCached(file, 0, kCommandVersionLimit, [this, file](std::string text, uint32_t error) {
    DropSlot(0);
    if (error != 0 || (!mayViewAll_ && !IsOwnVersion(ParseRecordText(text), SessionProps()))) {
      RemoveNext();
      return;
    }
    Slot(0) = GetAsyncFileSys().Remove(file, [this, file](uint32_t) {
      DropSlot(0);
      // Nobody may read a removed version from the cache.
      GetFileReadCache().DropPath(file);
      RemoveNext();
    });
  });
}

void PageHistoryPostHandler::RewriteSettings() {
  PropertyMap settings = settings_;
  if (mayChange_) settings.Erase(Value("needmod"));
  Slot(0) = WriteFileCached(PageFile("settings.txt"), FormatRecordText(settings), [this](uint32_t) {
    DropSlot(0);
    RedirectBack();
  });
}

void PageHistoryPostHandler::RedirectBack() {
  PropertyMap headers;
  headers.Set(Value("Location"), Value(Target()));
  InterfacePtr<IHttpResponse> request = Request();
  SendPageReply(302, headers, "text/plain", "302 found\r\n", Session(), request.Get());
  End();
}

}  // namespace bh
