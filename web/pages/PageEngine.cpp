// The page engine's chain: each step empties the operation slot (its
// operation has answered), keeps the answer in the shared context, starts
// exactly one operation whose continuation holds the context, and puts
// that operation's cancel into the slot. Cancelling the opening calls the
// slot; the pending continuation is then never run and the context goes
// with it.
#include "web/pages/PageEngine.h"

#include <memory>
#include <utility>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/PercentEncoding.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/path/SafeFileName.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/access/UserLevels.h"
#include "web/access/UserRecord.h"
#include "web/front/RequestPath.h"
#include "web/pages/PageViewRecord.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kSettingsLimit = 10'000'000;
constexpr uint64_t kCurrentLimit = 100;
constexpr uint64_t kVersionLimit = 100'000'000;
constexpr uint32_t kTagVisitMessage = 0x10c35e95u;
constexpr uint32_t kEngineNameKey = HashName("name");
constexpr uint32_t kEngineUserNameKey = HashName("username");
constexpr uint32_t kEngineFlagsKey = HashName("flags");
constexpr uint32_t kEnginePathKey = HashName("path");
// Of a visitor who logged in from another site, as that site told.
constexpr uint32_t kRemoteHasHome = 8;
constexpr uint32_t kRemoteMayEditRoot = 4;

BuiltInTextSource& InstalledTextSource() {
  static BuiltInTextSource source;
  return source;
}

struct PageOpenContext {
  CancelSlotPtr slot;
  CallbackSet callbacks;
  RequestPath path;
  std::vector<std::string> folder;
  PageOpenOutcome outcome;
  std::string target;
  std::string pageProtection;
  std::string childProtection;
  std::string rootProtection;
  uint32_t guestLevel = 0;
  uint32_t visitorLevel = 0;
  uint32_t rootLevel = 0;
  PropertyMap settings;
  uint32_t shownVersion = 0;
  bool defaultTemplate = false;
  bool oldVersion = false;
  uint32_t feedLevel = 0;
  bool mayEdit = false;
  bool mayEditRoot = false;
  bool mayCreate = false;
  bool mayViewLog = false;
  bool mayViewHistory = false;
  std::string visitorName;
  bool remote = false;
  bool hasHome = false;

  IObj* Session() const { return callbacks.owner.Get(); }
  IObj* Site() const { return SiteOfSession(Session()); }
  // Ends the chain with one outcome; the slot is emptied first so that a
  // late cancel does nothing.
  void Report(const std::function<void()>& callback) {
    slot->Clear();
    if (callback) callback();
  }
};
using Context = std::shared_ptr<PageOpenContext>;

bool RightAllowed(uint32_t answer) { return answer != kAccessDeniedCode; }

std::vector<std::string> EngineSiteFolder(IObj* site) {
  auto* props = CastTo<IProp>(site);
  if (!props) return {};
  const StringList& list = props->GetRef(Value(kEnginePathKey)).GetStringList();
  return std::vector<std::string>(list.begin(), list.end());
}

std::string ThrowAwayName() { return HexEncode(PseudoRandomBytes(12)); }

std::string TrimControlBytesOf(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return std::string(text);
}

bool SegmentStartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> WithFileName(std::vector<std::string> folder, std::string file) {
  folder.push_back(std::move(file));
  return folder;
}

// ---- forward declarations of the steps, in the order they run ----
void OnPageProtection(Context c, std::string text);
void OnChildProtection(Context c, std::string text);
void OnRootProtection(Context c, std::string text);
void OnAnonymousLevel(Context c, uint32_t level);
void OnUserLevel(Context c, uint32_t level);
void OnRootUserLevel(Context c, uint32_t level);
void OnSettings(Context c, std::string text, uint32_t error);
void SelectVersionAndCheckView(Context c, std::string text, uint32_t error);
void OnViewAnswer(Context c, uint32_t answer);
void OnBrowseDisabledAnswer(Context c, uint32_t answer);
void OnFeedLevel(Context c, uint32_t level, uint32_t error);
void OnEditAnswer(Context c, uint32_t answer);
void OnRootEditAnswer(Context c, uint32_t answer);
void OnCreateAnswer(Context c, uint32_t answer);
void OnViewLogAnswer(Context c, uint32_t answer);
void OnHistoryRights(Context c, uint32_t answer);
void OnHomePageInfo(Context c, bool isFile);
void OnVersionText(Context c, std::string text, uint32_t error);

// The check of one right; its answer goes to `next`.
void CheckRight(const Context& c, uint32_t level, std::string_view path, const std::string& protection,
                std::string_view right, void (*next)(Context, uint32_t)) {
  c->slot->Set(CheckAccessLevel(c->Session(), level, path, protection, right,
                                [c, next](uint32_t answer) { next(c, answer); }));
}

void OnPageProtection(Context c, std::string text) {
  c->slot->Clear();
  c->pageProtection = std::move(text);
  // A sub-page that does not exist inherits what a new one would.
  std::vector<std::string> child = c->path.segments;
  child.push_back(ThrowAwayName());
  c->slot->Set(ReadPageProtection(c->Site(), std::move(child),
                                  [c](std::string name) { OnChildProtection(c, std::move(name)); }));
}

void OnChildProtection(Context c, std::string text) {
  c->slot->Clear();
  c->childProtection = std::move(text);
  c->slot->Set(ReadPageProtection(c->Site(), {}, [c](std::string name) { OnRootProtection(c, std::move(name)); }));
}

void OnRootProtection(Context c, std::string text) {
  c->slot->Clear();
  c->rootProtection = std::move(text);
  c->slot->Set(LoadUserAndContinue(c->Site(), c->path.segments, std::string(),
                                   [c](uint32_t level) { OnAnonymousLevel(c, level); }));
}

void OnAnonymousLevel(Context c, uint32_t level) {
  c->slot->Clear();
  c->guestLevel = level;
  c->slot->Set(LoadUserForRequest(c->Session(), c->path.segments, [c](uint32_t level) { OnUserLevel(c, level); }));
}

void OnUserLevel(Context c, uint32_t level) {
  c->slot->Clear();
  c->visitorLevel = level;
  c->slot->Set(LoadUserForRequest(c->Session(), {}, [c](uint32_t level) { OnRootUserLevel(c, level); }));
}

void OnRootUserLevel(Context c, uint32_t level) {
  c->slot->Clear();
  c->rootLevel = level;
  c->slot->Set(ReadFileCached(WithFileName(c->folder, "settings.txt"), 0, kSettingsLimit,
                              [c](std::string text, uint32_t error) { OnSettings(c, std::move(text), error); }));
}

void OnSettings(Context c, std::string text, uint32_t error) {
  c->slot->Clear();
  if (error == file_error::kFileNotFound || error == file_error::kPathNotFound) {
    // A missing template page falls back: a user's template to the site's
    // user template, that to the site's template.
    const std::vector<std::string>& s = c->path.segments;
    std::string fallback;
    auto join = [&fallback](const std::string& segment) { fallback.append("/").append(segment); };
    if (s.size() >= 4 && s[0] == "users" && s[2] == "template") {
      join("template_user");
      for (size_t i = 3; i < s.size(); ++i) join(s[i]);
    } else if (s.size() >= 2 && s[0] == "template_user") {
      join("template");
      for (size_t i = 1; i < s.size(); ++i) join(s[i]);
    } else {
      c->Report(c->outcome.onNotFound);
      return;
    }
    // The decoded names are encoded again: the new opening decodes once.
    std::string target;
    for (const std::string& segment : SplitPath(fallback)) target.append("/").append(EncodeUriComponent(segment));
    // The old slot now cancels the new opening, whose outcome reaches the
    // same callbacks.
    c->slot->Set(OpenPage(target, c->callbacks, std::move(c->outcome)));
    return;
  }
  c->settings = ParseNameValueLines(text);
  c->slot->Set(ReadFileCached(WithFileName(c->folder, "current.txt"), 0, kCurrentLimit,
                              [c](std::string text, uint32_t error) {
                                SelectVersionAndCheckView(c, std::move(text), error);
                              }));
}

void SelectVersionAndCheckView(Context c, std::string text, uint32_t error) {
  c->slot->Clear();
  const Value* v = c->path.parameters.Find(Value("v"));
  const uint32_t current = ParseUInt(TrimControlBytesOf(text));
  if (v) {
    const std::string& asked = v->GetString();
    c->shownVersion = ParseUInt(asked);
    c->oldVersion = c->shownVersion != current;
    c->defaultTemplate = false;
    const std::vector<std::string>& s = c->path.segments;
    if (c->shownVersion == 0 && asked.size() == 7 && EqualsNoCase(std::string_view(asked), "default") && s.size() >= 2 &&
        s[0].size() == 8 && EqualsNoCase(std::string_view(s[0]), "template")) {
      c->defaultTemplate = true;
      c->oldVersion = true;
    }
  } else if (error == file_error::kFileNotFound || error == file_error::kPathNotFound) {
    c->Report(c->outcome.onNotFound);
    return;
  } else if (error != 0) {
    c->Report(c->outcome.onError);
    return;
  } else {
    c->shownVersion = current;
  }
  CheckRight(c, c->visitorLevel, c->target, c->pageProtection, "view", OnViewAnswer);
}

void OnViewAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  if (!RightAllowed(answer)) {
    c->Report(c->outcome.onDenied);
    return;
  }
  CheckRight(c, c->visitorLevel, c->target, c->pageProtection, "browse_disabled", OnBrowseDisabledAnswer);
}

void OnBrowseDisabledAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  if (!RightAllowed(answer)) {
    for (const std::string& segment : c->path.segments) {
      if (SegmentStartsWithNoCase(segment, "1_disabled_")) {
        c->Report(c->outcome.onNotFound);
        return;
      }
    }
  }
  auto* session = CastTo<IProp>(c->Session());
  const std::string userName = session ? session->Get(Value(kEngineUserNameKey)).CopyString() : std::string();
  c->slot->Set(ResolvePageAccess(c->Site(), userName, c->target, c->pageProtection, "feed",
                                 [c](uint32_t level, uint32_t error) { OnFeedLevel(c, level, error); }));
}

void OnFeedLevel(Context c, uint32_t level, uint32_t error) {
  c->slot->Clear();
  if (error != 0) {
    c->Report(c->outcome.onError);
    return;
  }
  c->feedLevel = level;
  CheckRight(c, c->visitorLevel, c->target, c->pageProtection, "edit", OnEditAnswer);
}

void OnEditAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  c->mayEdit = RightAllowed(answer);
  CheckRight(c, c->rootLevel, "/", c->rootProtection, "edit", OnRootEditAnswer);
}

void OnRootEditAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  c->mayEditRoot = RightAllowed(answer);
  // Creating and the log follow what a new sub-page would inherit.
  CheckRight(c, c->visitorLevel, c->target, c->childProtection, "create", OnCreateAnswer);
}

void OnCreateAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  c->mayCreate = RightAllowed(answer);
  CheckRight(c, c->visitorLevel, c->target, c->childProtection, "view_log", OnViewLogAnswer);
}

void OnViewLogAnswer(Context c, uint32_t answer) {
  c->slot->Clear();
  c->mayViewLog = RightAllowed(answer);
  CheckRight(c, c->visitorLevel, c->target, c->pageProtection, "history", OnHistoryRights);
}

void OnHistoryRights(Context c, uint32_t answer) {
  c->slot->Clear();
  c->mayViewHistory = RightAllowed(answer);
  auto* session = CastTo<IProp>(c->Session());
  c->visitorName = session ? session->Get(Value(kEngineUserNameKey)).CopyString() : std::string();
  c->remote = RemoteUserName(c->visitorName).has_value();
  // Nobody logged in, or a visitor from another site: a folder that does
  // not exist, so that the look-up needs no branch of its own.
  const std::string home =
      !c->visitorName.empty() && !c->remote ? EncodeUriComponent(c->visitorName) : ThrowAwayName();
  std::vector<std::string> path = EngineSiteFolder(c->Site());
  path.insert(path.end(), {"users", home, "0_page", "current.txt"});
  c->slot->Set(GetAsyncFileSys().GetFileInfo(path, kInfoKind, [c](PathInfo info, uint32_t error) {
    OnHomePageInfo(c, error == 0 && info.isFile && !info.isDirectory);
  }));
}

void OnHomePageInfo(Context c, bool isFile) {
  c->slot->Clear();
  c->hasHome = isFile;
  if (c->remote) {
    auto* session = CastTo<IProp>(c->Session());
    const uint32_t flags = session ? LevelNumberOf(session->Get(Value(kEngineFlagsKey))) : 0;
    c->hasHome = (flags & kRemoteHasHome) != 0;
    c->mayEditRoot = (flags & kRemoteMayEditRoot) != 0;
  }
  c->slot->Set(ReadFileCached(WithFileName(c->folder, UIntToString(c->shownVersion) + ".txt"), 0, kVersionLimit,
                              [c](std::string text, uint32_t error) { OnVersionText(c, std::move(text), error); }));
}

// Hands the page on to its last step.
PageViewRecord MakeViewRecord(const Context& c, PropertyMap version, std::string outerPageId, std::string tags) {
  PageViewRecord r;
  r.callbacks = c->callbacks;
  r.page_settings = c->settings;
  r.page_path = c->path;
  r.outer_page_id = std::move(outerPageId);
  r.old_version = c->oldVersion;
  r.may_view_log = c->mayViewLog;
  r.may_create = c->mayCreate;
  r.may_edit = c->mayEdit;
  r.may_view_history = c->mayViewHistory;
  r.may_edit_root = c->mayEditRoot;
  r.page_link = c->target;
  r.has_home = c->hasHome;
  r.operation = c->slot;
  r.version_data = std::move(version);
  r.visitor_level = c->visitorLevel;
  r.feed_level = c->feedLevel;
  r.guest_level = c->guestLevel;
  r.tags_text = std::move(tags);
  r.on_rendered = std::move(c->outcome.onRendered);
  return r;
}

void OnVersionText(Context c, std::string text, uint32_t error) {
  c->slot->Clear();
  if (c->defaultTemplate) {
    const BuiltInTextSource& source = InstalledTextSource();
    std::optional<std::string> builtIn =
        source ? source(HashName(BuiltInPageTextName(c->path.segments))) : std::nullopt;
    if (!builtIn) {
      c->Report(c->outcome.onError);
      return;
    }
    text = std::move(*builtIn);
  } else if (error != 0) {
    // The current version names a file that is not there, or "v" asked for
    // a version the page never had.
    c->Report(error == file_error::kFileNotFound || error == file_error::kPathNotFound ? c->outcome.onNotFound
                                                                                     : c->outcome.onError);
    return;
  }
  PropertyMap record = ParseRecordText(text);
  const std::string pageId = ReadVariableNow(c->callbacks, "pageid").CopyString();
  std::string tags = SanitizeControlChars(TrimControlBytesOf(record.GetByName("tags").GetString()),
                                          LineBreaks::Replace, 4);
  auto* session = CastTo<IProp>(c->Session());
  // A visit of a tagged page that the visitor asked for (not one shown
  // inside it) goes into the session's tag history.
  if (!tags.empty() && c->path.path == pageId) {
    if (auto* messages = CastTo<IMsg>(c->Session())) {
      StringList where;
      auto* site = CastTo<IProp>(c->Site());
      where.push_back(site ? site->Get(Value(kEngineNameKey)).CopyString() : std::string());
      where.insert(where.end(), c->path.segments.begin(), c->path.segments.end());
      ValueList visit;
      visit.emplace_back(std::move(where));
      visit.emplace_back(tags);
      visit.emplace_back(static_cast<uint64_t>(UnixTimeNow()));
      messages->Handle(Value(kTagVisitMessage), Value(std::move(visit)));
    }
  }
  // An older version written by somebody else needs "historyfull"; the
  // author, by name or by session, sees it without.
  const std::string& author = record.GetByName("user").GetString();
  const bool ownByName = !c->visitorName.empty() && record.GetByName("user").Type() == ValueType::String &&
                         author == c->visitorName;
  const Value sessionId = session ? session->Get(Value(kEngineNameKey)) : Value();
  // An empty id never matches: a version saved without a session id is no
  // visitor's own.
  const std::string savedBy = Base32Decode(std::string_view(record.GetByName("sid").GetString()));
  const bool ownBySession =
      sessionId.Type() == ValueType::String && !sessionId.GetString().empty() && sessionId.GetString() == savedBy;
  auto next = std::make_shared<PageViewRecord>(MakeViewRecord(c, std::move(record), pageId, std::move(tags)));
  if (!c->oldVersion || ownByName || ownBySession) {
    c->slot->Set(PostCancellableToMainThread([slot = c->slot, next] {
      slot->Clear();
      SetViewVariablesAndRender(std::move(*next));
    }));
    return;
  }
  c->slot->Set(CheckAccessLevel(c->Session(), c->visitorLevel, c->target, c->pageProtection, "historyfull",
                                [slot = c->slot, denied = c->outcome.onVersionDenied, next](uint32_t answer) {
                                  slot->Clear();
                                  if (!RightAllowed(answer)) {
                                    if (denied) denied();
                                    return;
                                  }
                                  SetViewVariablesAndRender(std::move(*next));
                                }));
}

}  // namespace

std::string BuiltInPageTextName(const std::vector<std::string>& segments) {
  std::string name = "sites/standard";
  for (const std::string& segment : segments) name.append("/").append(segment);
  return name + "/0_page/1.txt";
}

void SetBuiltInPageTextSource(BuiltInTextSource source) { InstalledTextSource() = std::move(source); }

std::optional<std::string> LoadBuiltInPageText(const std::vector<std::string>& segments) {
  const BuiltInTextSource& source = InstalledTextSource();
  return source ? source(HashName(BuiltInPageTextName(segments))) : std::nullopt;
}

CancelCallable OpenPage(std::string_view target, const CallbackSet& callbacks, PageOpenOutcome outcome) {
  RequestPath path(target);
  bool usable = path.IsValidPagePath() && MakeSafeFileNames(path.segments, kSafeNameLimit) == path.segments;
  if (!usable) {
    return PostCancellableToMainThread([onError = std::move(outcome.onError)] {
      if (onError) onError();
    });
  }
  auto c = std::make_shared<PageOpenContext>();
  c->slot = MakeCancelSlot();
  c->callbacks = callbacks;
  c->folder = EngineSiteFolder(c->Site());
  c->folder.insert(c->folder.end(), path.segments.begin(), path.segments.end());
  c->folder.push_back("0_page");
  c->path = std::move(path);
  c->outcome = std::move(outcome);
  c->target = std::string(target);
  CancelSlotPtr slot = c->slot;
  slot->Set(ReadPageProtection(c->Site(), c->path.segments,
                               [c](std::string name) { OnPageProtection(c, std::move(name)); }));
  return [slot] { slot->Cancel(); };
}

}  // namespace bh
