// The purge of a page's history: the form (shown only to a visitor who may
// see and remove every version) and its POST, which removes the versions
// older and/or newer than the current one under the page's keyed lock and
// renumbers the current version as 1 when that number has become free.
#include <utility>

#include "base/text/NumberText.h"
#include "base/url/PercentEncoding.h"
#include "files/dirs/EnumDirectory.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/FileReadCache.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "net/http/IHttpResponse.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/front/FrontKeys.h"
#include "web/front/MultipartForm.h"
#include "web/front/ReplyWriters.h"
#include "web/pages/PageHistoryHandlers.h"
#include "web/pages/VersionFiles.h"
#include "web/render/templates/KeyedLock.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kPurgeSettingsLimit = 10'000'000;
constexpr uint64_t kPurgeCurrentLimit = 100;
constexpr uint32_t kPurgeUserNameKey = HashName("username");

}  // namespace

// ---- the form ----

void PurgeHistoryHandler::HandleRequest(InterfacePtr<IHttpResponse> request) { StartRequest(std::move(request)); }

void PurgeHistoryHandler::OnSessionLoaded() {
  Slot(0) = ReadFileCached(PageFile("settings.txt"), 0, kPurgeSettingsLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    if (error != 0) {
      RenderMessageAndEnd("This page does not exist", 404);
      return;
    }
    Slot(0) = LoadUserAndContinue(Site(), Path().segments, SessionText(kPurgeUserNameKey),
                                  [this, text = std::move(text)](uint32_t level) {
                                    DropSlot(0);
                                    pageSettings_ = ParseNameValueLines(text);
                                    Slot(0) = CheckAccessLevel(Session(), level, Target(), Protection(), "historyfull",
                                                               [this, level](uint32_t answer) {
                                                                 DropSlot(0);
                                                                 OnRight(level, false, answer);
                                                               });
                                  });
  });
}

void PurgeHistoryHandler::OnRight(uint32_t level, bool last, uint32_t answer) {
  if (answer != 0) {
    RenderMessageAndEnd("Insufficient permission to purge page history", 403);
    return;
  }
  if (!last) {
    Slot(0) = CheckAccessLevel(Session(), level, Target(), Protection(), "versionremove", [this, level](uint32_t a) {
      DropSlot(0);
      OnRight(level, true, a);
    });
    return;
  }
  Slot(0) = ReadFileCached(PageFile("current.txt"), 0, kPurgeCurrentLimit, [this](std::string, uint32_t error) {
    DropSlot(0);
    OnCurrent(error);
  });
}

void PurgeHistoryHandler::OnCurrent(uint32_t error) {
  if (error != 0) {
    InterfacePtr<IHttpResponse> request = Request();
    SendServerErrorReply(std::move(request));
    End();
    return;
  }
  PropertyMap vars;
  vars.SetByName("form_key", Value(FormKeyOfSession(SessionProps())));
  if (IProp* session = SessionProps()) session->Set(Value(front::kPushCookie), Value(int32_t{1}));
  AddPageTitleVariables(vars, pageSettings_);
  vars.SetByName("is_page", Value(int32_t{1}));
  RenderTemplateAndEnd(std::move(vars), "purge.html", 200);
}

// ---- the command ----

void PurgeHistoryPostHandler::HandleRequest(InterfacePtr<IHttpResponse> request) {
  StartRequest(std::move(request));
}

void PurgeHistoryPostHandler::OnSessionLoaded() {
  Slot(0) = LoadUserAndContinue(Site(), Path().segments, SessionText(kPurgeUserNameKey), [this](uint32_t level) {
    DropSlot(0);
    Slot(0) = CheckAccessLevel(Session(), level, Target(), Protection(), "historyfull", [this, level](uint32_t a) {
      DropSlot(0);
      OnRight(level, false, a);
    });
  });
}

void PurgeHistoryPostHandler::OnRight(uint32_t level, bool last, uint32_t answer) {
  if (answer != 0) {
    RedirectToHistory();
    return;
  }
  if (!last) {
    Slot(0) = CheckAccessLevel(Session(), level, Target(), Protection(), "versionremove", [this, level](uint32_t a) {
      DropSlot(0);
      OnRight(level, true, a);
    });
    return;
  }
  Request()->WaitForBody(kBodyLimit, [this, alive = Alive()](std::string body) {
    if (*alive) OnBodyReceived(std::move(body));
  });
}

void PurgeHistoryPostHandler::OnBodyReceived(std::string body) {
  const PropertyMap form = ParseMultipartForm(Request()->GetRequest(), body);
  // A forged form never waits for the page lock.
  if (!FormKeyMatches(form.GetByName("form_key"), FormKeyOfSession(SessionProps()))) {
    RedirectToHistory();
    return;
  }
  purgeOlder_ = form.GetByName("cb_purge_older").IsTrue();
  purgeNewer_ = form.GetByName("cb_purge_newer").IsTrue();
  Slot(2) = AcquireKeyedLock(Value(StringList(PageFolder())), [this] { OnLocked(); });
}

void PurgeHistoryPostHandler::OnLocked() {
  Slot(0) = ReadFileCached(PageFile("current.txt"), 0, kPurgeCurrentLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    OnCurrent(std::move(text), error);
  });
}

void PurgeHistoryPostHandler::OnCurrent(std::string text, uint32_t error) {
  current_ = ParseCurrentVersionText(text);
  if (error != 0 && error != file_error::kFileNotFound && error != file_error::kPathNotFound) {
    InterfacePtr<IHttpResponse> request = Request();
    SendServerErrorReply(std::move(request));
    End();
    return;
  }
  if (error != 0) current_ = 0;
  Slot(0) = EnumDirectory(PageFolder(), HiddenEntries::Include, kEnumWholeFolder,
                          [this](std::vector<std::string> names, uint32_t code, EnumContinuation) {
                            DropSlot(0);
                            OnListing(std::move(names), code);
                          });
}

void PurgeHistoryPostHandler::OnListing(std::vector<std::string> names, uint32_t error) {
  if (error != 0) {
    InterfacePtr<IHttpResponse> request = Request();
    SendServerErrorReply(std::move(request));
    End();
    return;
  }
  // Older and newer only mean something next to a current version that
  // exists: without one (no "current.txt", a text that is no number, or a
  // number whose file is gone) nothing is purged and nothing renumbered.
  bool currentExists = false;
  for (const std::string& name : names) {
    uint32_t number = 0;
    if (current_ != 0 && ParseVersionFileName(name, number) && number == current_) currentExists = true;
  }
  if (!currentExists) current_ = 0;
  for (const std::string& name : names) {
    uint32_t n = 0;
    if (current_ == 0 || !ParseVersionFileName(name, n) || n == 0 || n == current_) continue;
    if ((n < current_ && purgeOlder_) || (n > current_ && purgeNewer_)) purgeList_.push_back(name);
  }
  RemoveNextVersion();
}

void PurgeHistoryPostHandler::RemoveNextVersion() {
  if (!purgeList_.empty()) {
    const ComponentPath file = PageFile(purgeList_.back());
    purgeList_.pop_back();
    Slot(0) = GetAsyncFileSys().Remove(file, [this, file](uint32_t) {
      DropSlot(0);
      // Nobody may read a removed version from the cache.
      GetFileReadCache().DropPath(file);
      RemoveNextVersion();
    });
    return;
  }
  Slot(0) = ReadFileCached(PageFile("settings.txt"), 0, kPurgeSettingsLimit, [this](std::string text, uint32_t error) {
    DropSlot(0);
    OnSettings(std::move(text), error);
  });
}

void PurgeHistoryPostHandler::OnSettings(std::string text, uint32_t error) {
  if (error != 0) {
    RedirectToHistory();
    return;
  }
  PropertyMap settings = ParseNameValueLines(text);
  settings.Erase(Value("needmod"));
  Slot(0) = WriteFileCached(PageFile("settings.txt"), FormatRecordText(settings), [this](uint32_t) {
    DropSlot(0);
    OnSettingsWritten();
  });
}

void PurgeHistoryPostHandler::OnSettingsWritten() {
  if (current_ == 0 || current_ == 1) {
    RedirectToHistory();
    return;
  }
  // A move that never replaces: an existing "1.txt" stays as it is.
  Slot(0) = GetAsyncFileSys().FastMove(PageFile(VersionFileName(current_)), PageFile("1.txt"), [this](uint32_t error) {
    DropSlot(0);
    OnRenumbered(error);
  });
}

void PurgeHistoryPostHandler::OnRenumbered(uint32_t error) {
  if (error != 0) {
    RedirectToHistory();
    return;
  }
  GetFileReadCache().DropPath(PageFile(VersionFileName(current_)));
  GetFileReadCache().DropPath(PageFile("1.txt"));
  // Only now that "1.txt" holds the current text does "current.txt" name
  // it; a crash before this leaves it naming a missing version, which the
  // next purge reads as no current version at all.
  Slot(0) = WriteFileCached(PageFile("current.txt"), "1", [this](uint32_t) {
    DropSlot(0);
    RedirectToHistory();
  });
}

void PurgeHistoryPostHandler::RedirectToHistory() {
  const std::string encoded = EncodeUri(Path().path);
  const size_t question = encoded.find('?');
  std::string location = encoded.substr(0, question);
  const std::string query = question == std::string::npos ? std::string() : encoded.substr(question + 1);
  if (location.empty() || location.back() != '/') location += '/';
  if (!query.empty()) location.append("?").append(query);
  location += "?history";
  PropertyMap headers;
  headers.Set(Value("Location"), Value(location));
  InterfacePtr<IHttpResponse> request = Request();
  SendPageReply(302, headers, "text/plain", "302 found\r\n", Session(), request.Get());
  End();
}

}  // namespace bh
