#include "web/front/UrlRouter.h"

#include <cassert>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/misc/DebugMode.h"
#include "base/misc/FastHash64.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/time/DateFormat.h"
#include "base/url/PercentEncoding.h"
#include "core/app/PostTask.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/resources/EmbeddedResources.h"
#include "files/system/IAsyncFileSys.h"
#include "files/types/MimeTypes.h"
#include "files/whole/WholeFileRead.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "web/WebIds.h"
#include "web/access/PageProtection.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"
#include "web/front/SiteFolderCheck.h"
#include "web/front/SiteLog.h"
#include "web/handler/PageTemplate.h"
#include "web/handler/PageHandlerRegistration.h"

namespace bh {

namespace {

using namespace page_type;

const PageHandlerRegistration<UrlRouter> kUrlRouterRegistration(kTypeUrlRouter);

// The ACME client's message that hands it a challenge request.
using ids::kMsgAcmeChallenge;

// The system areas of one segment below the root: GET and POST handler
// (0: refused with 400).
struct SingleSegmentArea {
  const char* name;
  uint32_t get;
  uint32_t post;
};
constexpr SingleSegmentArea kSingleSegmentAreas[] = {
    {"login", kLoginPageHandler, kLoginPostHandler},
    {"remote_login", kRemoteLoginPageHandler, kRemoteLoginPostHandler},
    {"logout", kLogoutHandler, 0},
    {"register", kRegisterPageHandler, kRegisterPostHandler},
};

// The areas below "admin" named by the second of two segments.
constexpr SingleSegmentArea kAdminAreas[] = {
    {"chatrooms", kChatroomsAdminHandler, 0},
    {"feeds", kFeedsStatusHandler, kFeedsPostHandler},
    {"status", kServerStatusPageHandler, kServerStatusPostHandler},
    {"log", kServerLogPageHandler, kServerLogPostHandler},
    {"template", kTemplateAdminPageHandler, kTemplateAdminPostHandler},
};

bool SameNoCase(std::string_view text, std::string_view literal) { return EqualsNoCase(text, literal); }

std::string HexId(uint32_t id) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", id);
  return text;
}

// Follows the owner links `steps` times; null when one is missing.
IObj* AncestorOf(IObj* object, int steps) {
  for (int i = 0; i < steps && object; ++i) {
    auto* owned = CastTo<IOwned>(object);
    object = owned ? owned->GetOwner().Get() : nullptr;
  }
  return object;
}

}  // namespace

UrlRouter::UrlRouter() : alive_(std::make_shared<bool>(true)) {}

UrlRouter::~UrlRouter() = default;

template <class F>
auto UrlRouter::Continuation(F step) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, step = std::move(step)](auto&&... args) mutable {
    const std::shared_ptr<bool> flag = alive.lock();
    if (!flag || !*flag || ended_) return;
    InterfacePtr<IObj> hold(Identity());
    // The step that has just completed is over: drop its cancel unrun.
    pending_ = nullptr;
    step(std::forward<decltype(args)>(args)...);
  };
}

void UrlRouter::Destroy(PropertyMap properties) {
  *alive_ = false;
  ended_ = true;
  if (std::function<void()> pending = std::exchange(pending_, nullptr)) pending();
  ContainerObjectBase::Destroy(std::move(properties));
}

void UrlRouter::End() {
  if (ended_) return;
  ended_ = true;
  InterfacePtr<IObj> hold(Identity());
  DestroyObject(Identity());
}

void UrlRouter::Answer(uint32_t status, ResponsePtr request) {
  SendCannedReplyTo(InterfacePtr<IObj>(request), status);
  End();
}

IObj* UrlRouter::Site() { return AncestorOf(Identity(), 3); }

ComponentPath UrlRouter::SiteFolder() {
  auto* site = CastTo<IProp>(Site());
  return site ? site->Get(Value(front::kPath)).GetStringList() : ComponentPath();
}

Value UrlRouter::RouterProperty(uint32_t key) {
  const Value value = Get(Value(key));
  return value.IsAbsent() ? Value() : value;
}

bool UrlRouter::HasParameter(std::string_view name) const { return target_.parameters.FindByName(name) != nullptr; }

std::string UrlRouter::FirstQueryKeyword() const {
  std::string_view keyword = target_.query;
  keyword = keyword.substr(0, keyword.find('&'));
  keyword = keyword.substr(0, keyword.find('='));
  return std::string(keyword);
}

void UrlRouter::Trace(const char* keyword, IHttpResponse& request) {
  if (!IsDebugMode()) return;
  const HttpRequestHead& head = request.GetRequest();
  std::printf("%s %s %s %s %s%s\n", FormatLocalTime(UnixTimeNow()).c_str(), keyword,
              FormatEndpoint(request.GetClientAddress()).c_str(), head.method.c_str(), head.host.c_str(),
              head.path.c_str());
  std::fflush(stdout);
}

void UrlRouter::CreateHandler(uint32_t type, PropertyMap extra, ResponsePtr request) {
  InterfacePtr<IObj> hold(Identity());
  IFactory* factory = ServiceRegistry::GetFactory(service::kSites);
  auto* owned = CastTo<IOwned>(Identity());
  InterfacePtr<IObj> owner(owned ? owned->GetOwner().Get() : nullptr);
  ComponentPath targetPath = extra.Get(Value(page_prop::kPath)).GetStringList();
  PropertyMap properties = std::move(extra);
  properties.Set(Value(kTypeKey), Value(type));
  InterfacePtr<IObj> made;
  bool noClass = factory == nullptr;
  std::string failure;
  if (factory) {
    try {
      made = CreateObject(*factory, std::move(properties), ConstructionStack{owner});
    } catch (const IFactory::UnknownObjTypeException&) {
      // Its subsystem is not part of this build.
      noClass = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  InterfacePtr<IPageHandler> handler(made);
  if (!handler) {
    if (made) {
      DestroyObject(made);
      failure = "the object made is no page handler";
    }
    if (noClass) {
      AnswerWithoutHandler(type, std::move(targetPath), std::move(request));
      return;
    }
    AnswerServerError("the page handler " + HexId(type) + " could not be made: " + failure, std::move(request));
    return;
  }
  handler->HandleRequest(std::move(request));
  End();
}

void UrlRouter::AnswerServerError(std::string cause, ResponsePtr request) {
  const HttpRequestHead& head = request->GetRequest();
  LogSiteLine("Server error for " + head.method + " " + head.host + head.path + ": " + cause);
  Answer(500, std::move(request));
}

// ---------------------------------------------------------------------------
// Requests whose handler is not part of this build.

namespace {

// The largest file sent while file areas are not part of the build: it is
// read whole into memory.
constexpr uint64_t kWholeFileLimit = 16u << 20;

}  // namespace

void UrlRouter::AnswerWithoutHandler(uint32_t type, ComponentPath targetPath, ResponsePtr request) {
  if (method_ == Method::Post) {
    // Nothing here takes a form; the address itself is there to be read.
    PropertyMap headers;
    headers.Set(Value("Allow"), Value("GET"));
    SendPageReply(405, headers, "text/html; charset=UTF-8",
                  MinimalErrorPage(405, "This address does not take form posts."), AncestorOf(Identity(), 1),
                  request.Get());
    End();
    return;
  }
  if (type != kFileBrowseHandler || targetPath.empty()) {
    // The address is a real one of the site; what serves it is missing.
    TemplateVars vars;
    vars.SetByName("error", Value("This part of the site is not available on this server yet."));
    SendTemplatePage("message.html", 501, std::move(vars), std::move(request));
    return;
  }
  // Without the file areas, a file of the site (its favicon, say) is still
  // sent as it is, and a missing one gets the site's own not-found page.
  pending_ = ReadFileCached(
      targetPath, 0, kWholeFileLimit + 1,
      Continuation([this, name = LastPathComponent(targetPath), request = std::move(request)](std::string bytes,
                                                                                              uint32_t error) mutable {
        if (error != 0) return SendNotFoundPage(std::move(request));
        if (bytes.size() > kWholeFileLimit) {
          return AnswerServerError("the file " + name + " is too large to send without the file areas",
                                   std::move(request));
        }
        const std::string type = MimeTypes::Lookup(std::string(FindFileExtension(name)));
        SendPageReply(200, PropertyMap(), type, bytes, AncestorOf(Identity(), 1), request.Get());
        End();
      }));
}

void UrlRouter::SendNotFoundPage(ResponsePtr request) {
  SendTemplatePage("not_found.html", 404, TemplateVars(), std::move(request));
}

void UrlRouter::SendTemplatePage(std::string_view name, uint32_t status, TemplateVars vars, ResponsePtr request) {
  auto* session = CastTo<IProp>(AncestorOf(Identity(), 1));
  InterfacePtr<IObj> reply(request.Get());
  pending_ = RenderTemplate(std::move(vars), name, status, InterfacePtr<IProp>(session), std::move(reply),
                            Continuation([this] { End(); }));
}

// ---------------------------------------------------------------------------
// The top-level routing table.

void UrlRouter::HandleRequest(ResponsePtr request) {
  assert(OnNetworkMainThread());
  InterfacePtr<IObj> hold(Identity());
  if (!request) {
    End();
    return;
  }
  const HttpRequestHead& head = request->GetRequest();
  method_ = SameNoCase(head.method, "GET") ? Method::Get : SameNoCase(head.method, "POST") ? Method::Post
                                                                                            : Method::Other;
  if (method_ == Method::Other) {
    Answer(400, std::move(request));
    return;
  }
  target_ = RequestPath(head.path);
  std::weak_ptr<bool> alive = alive_;
  request->SetErrorHandler([this, alive](NetErrorCode) {
    const std::shared_ptr<bool> flag = alive.lock();
    if (flag && *flag) End();
  });
  Trace("undetreq", *request);

  const Segments& segments = target_.segments;
  const size_t count = segments.size();
  const bool get = method_ == Method::Get;
  if (count >= 1) {
    const std::string& first = segments[0];
    if (first == "_captchas") {
      if (get) {
        CreateHandler(kCaptchaImageHandler, PropertyMap(), std::move(request));
      } else {
        Answer(400, std::move(request));
      }
      return;
    }
    if (first == ".well-known") {
      if (count < 2 || segments[1] != "acme-challenge") {
        Answer(400, std::move(request));
        return;
      }
      auto* acme = CastTo<IMsg>(GetAcmeService().Get());
      if (!acme) {
        // Without the ACME client no challenge can be answered.
        Answer(404, std::move(request));
        return;
      }
      acme->Handle(Value(kMsgAcmeChallenge), Value(static_cast<IObj*>(request.Get())));
      End();
      return;
    }
    for (const SingleSegmentArea& area : kSingleSegmentAreas) {
      if (first != area.name) continue;
      if (count > 1) {
        Answer(404, std::move(request));
      } else if (get) {
        CreateHandler(area.get, PropertyMap(), std::move(request));
      } else if (area.post != 0) {
        CreateHandler(area.post, PropertyMap(), std::move(request));
      } else {
        Answer(400, std::move(request));
      }
      return;
    }
    if (SameNoCase(first, "admin")) {
      auto choose = [&](uint32_t getType, uint32_t postType) {
        const uint32_t type = get ? getType : postType;
        if (type == 0) {
          Answer(400, std::move(request));
        } else {
          CreateHandler(type, PropertyMap(), std::move(request));
        }
      };
      if (count == 1) return choose(kAdminPageHandler, 0);
      const std::string& second = segments[1];
      if (SameNoCase(second, "users")) {
        if (count == 2) return choose(kUserListHandler, 0);
        if (count == 3) return choose(kUserAdminPageHandler, kUserAdminPostHandler);
        return Answer(404, std::move(request));
      }
      if (count == 2) {
        for (const SingleSegmentArea& area : kAdminAreas) {
          if (SameNoCase(second, area.name)) return choose(area.get, area.post);
        }
      }
      if (count == 3 && SameNoCase(second, "template") && SameNoCase(segments[2], "update")) {
        return choose(kTemplateUpdatePageHandler, kTemplateUpdatePostHandler);
      }
      if (!SameNoCase(second, "bandwidth")) return Answer(404, std::move(request));
      if (count == 2 && HasParameter("edit")) return choose(kBandwidthEditPageHandler, kBandwidthEditPostHandler);
      return choose(kBandwidthPageHandler, kBandwidthPagePostHandler);
    }
  }

  if (!target_.IsValidPagePath()) {
    Answer(400, std::move(request));
    return;
  }
  Trace("trts    ", *request);
  StartPageRoute(segments, std::move(request));
}

void UrlRouter::StartPageRoute(Segments segments, ResponsePtr request) {
  if (method_ == Method::Get && target_.parameters.empty()) {
    // The page task waits behind input and painting: the normal queue.
    pending_ = PostCancellableToMainThread(Continuation(
        [this, segments = std::move(segments), request = std::move(request)]() mutable {
          ServeStaticTemplate(std::move(segments), std::move(request));
        }));
    return;
  }
  CheckPathThenReadProtection(std::move(segments), std::move(request));
}

void UrlRouter::CheckPathThenReadProtection(Segments segments, ResponsePtr request) {
  ComponentPath siteFolder = SiteFolder();
  if (siteFolder.empty()) {
    ReadProtectionThenDispatch(std::move(segments), std::move(request));
    return;
  }
  Segments relative = segments;
  pending_ = CheckInsideSiteFolder(
      std::move(siteFolder), std::move(relative),
      Continuation([this, segments = std::move(segments), request = std::move(request)](bool inside) mutable {
        if (!inside) {
          Answer(404, std::move(request));
          return;
        }
        ReadProtectionThenDispatch(std::move(segments), std::move(request));
      }));
}

void UrlRouter::ReadProtectionThenDispatch(Segments segments, ResponsePtr request) {
  Segments path = segments;
  pending_ = ReadPageProtection(
      Site(), std::move(path),
      Continuation([this, segments = std::move(segments), request = std::move(request)](std::string name) mutable {
        StartPageFolderDispatch(std::move(name), std::move(segments), std::move(request));
      }));
}

void UrlRouter::StartPageFolderDispatch(std::string protection, Segments segments, ResponsePtr request) {
  if (!protection.empty()) Set(Value(page_prop::kProtection), Value(std::move(protection)));
  Trace("rendertt", *request);
  Segments folder = segments;
  DispatchPageFolder(std::move(segments), std::move(folder), std::move(request), std::string());
}

// ---------------------------------------------------------------------------
// Built-in static files.

namespace {

// A built-in file's bytes, unpacked once per packed blob and shared by the
// requests that send it; null when the program has no such file. A table
// registered anew (tests do) has other blobs, so nothing stale is sent.
std::shared_ptr<const std::string> BuiltInFileBytes(std::string_view name) {
  struct Unpacked {
    const unsigned char* blob = nullptr;
    std::shared_ptr<const std::string> bytes;
  };
  static std::unordered_map<uint32_t, Unpacked> unpacked;
  const uint32_t id = HashName(name);
  const EmbeddedBlob blob = GetEmbeddedData(id);
  if (!blob.data) return nullptr;
  Unpacked& entry = unpacked[id];
  if (entry.blob != blob.data || !entry.bytes) {
    try {
      entry.bytes = std::make_shared<const std::string>(LoadEmbeddedResource(id));
    } catch (const std::exception&) {
      // Packed bytes that do not unpack are no file of the program.
      unpacked.erase(id);
      return nullptr;
    }
    entry.blob = blob.data;
  }
  return entry.bytes;
}

}  // namespace

std::string EntityTagOf(std::string_view bytes) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(FastHash64(bytes, 0)));
  return text;
}

void UrlRouter::ServeStaticTemplate(Segments segments, ResponsePtr request) {
  std::string name = "templates/static/";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) name += '/';
    name += segments[i];
  }
  const std::shared_ptr<const std::string> bytes = BuiltInFileBytes(name);
  if (!bytes) {
    CheckPathThenReadProtection(std::move(segments), std::move(request));
    return;
  }
  std::string_view sent;
  if (const auto header = request->GetRequest().Find("if-none-match")) sent = *header;
  if (!sent.empty() && sent.front() == '"') sent.remove_prefix(1);
  if (!sent.empty() && sent.back() == '"') sent.remove_suffix(1);
  const std::string tag = EntityTagOf(*bytes);
  auto* site = CastTo<IProp>(Site());
  const bool noCache = site && site->Get(Value(front::kNoCache)).IsTrue();
  IObj* session = AncestorOf(Identity(), 1);
  if (sent == tag && !noCache) {
    SendPageReply(304, PropertyMap(), "text/plain", "304 not modified\r\n", session, request.Get());
  } else {
    PropertyMap headers;
    headers.Set(Value("ETag"), Value("\"" + tag + "\""));
    const std::string type = MimeTypes::Lookup(std::string(FindFileExtension(LastPathComponent(segments))));
    SendPageReply(200, headers, type, *bytes, session, request.Get());
  }
  End();
}

// ---------------------------------------------------------------------------
// Page folders.

namespace {

bool IsDisabledSegment(std::string_view segment) {
  constexpr std::string_view kMark = "1_disabled_";
  return segment.size() >= kMark.size() && SameNoCase(segment.substr(0, kMark.size()), kMark);
}

bool MayPassDisabledFolder(std::string_view keyword) {
  for (const char* allowed : {"", "v", "view", "edit", "history", "diff", "browse"}) {
    if (SameNoCase(keyword, allowed)) return true;
  }
  return false;
}

// What a folder keyword leads to.
enum class FolderStep { Files, Forum, PageKeywords, Handler };
// Which router values go with a handler made from the folder table.
enum FolderProps : uint32_t { kFolderType = 1, kFolderProtection = 2, kFolderPath = 4 };

struct FolderKeyword {
  const char* keyword;
  FolderStep step;
  uint32_t get;   // 0 with a handler step: 500
  uint32_t post;  // 0 with a handler step: 500
  uint32_t props;
};

constexpr uint32_t kFpa = kFolderType | kFolderProtection | kFolderPath;
constexpr FolderKeyword kFolderKeywords[] = {
    {"create_directory", FolderStep::Files, 0, 0, 0},
    {"create_forum", FolderStep::Forum, 0, 0, 0},
    {"create", FolderStep::PageKeywords, 0, 0, 0},
    {"new_page", FolderStep::PageKeywords, 0, 0, 0},
    {"tags", FolderStep::Handler, kTagsViewHandler, 0, kFpa},
    {"new", FolderStep::Handler, kNewPageHandler, 0, kFpa},
    {"new_media", FolderStep::Handler, kUploadPageHandler, kUploadPostHandler, kFpa},
    {"new_media_2", FolderStep::Handler, kNewMediaPageHandler, kMediaUploadPostHandler, kFpa},
    {"type", FolderStep::Handler, kTypePageHandler, kTypePostHandler, kFolderProtection},
    {"protection", FolderStep::Handler, kProtectionPageHandler, kProtectionPostHandler, kFolderProtection},
    {"levels", FolderStep::Handler, kUserLevelsPageHandler, kUserLevelsPostHandler, kFolderProtection},
    {"log", FolderStep::Handler, kLogPageHandler, kFileCommandsPostHandler, kFolderProtection | kFolderPath},
};

std::string_view TrimLowBytes(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// The folder type a "0_type.txt" names: its first line, trimmed.
std::string FolderTypeOf(std::string_view text) {
  text = TrimLowBytes(text);
  text = text.substr(0, text.find_first_of("\r\n"));
  return std::string(TrimLowBytes(text));
}

ComponentPath Joined(ComponentPath first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

void UrlRouter::DispatchPageFolder(Segments page, Segments folder, ResponsePtr request, std::string inherited) {
  const std::string keyword = FirstQueryKeyword();
  for (const std::string& segment : target_.segments) {
    if (!IsDisabledSegment(segment)) continue;
    if (!MayPassDisabledFolder(keyword)) {
      AnswerServerError("a disabled folder does not take \"" + keyword + "\"", std::move(request));
      return;
    }
    break;
  }
  const bool post = method_ == Method::Post;
  for (const FolderKeyword& row : kFolderKeywords) {
    if (!SameNoCase(keyword, row.keyword)) continue;
    switch (row.step) {
      case FolderStep::Files: return RouteFilesFolder(std::move(page), std::move(request));
      case FolderStep::Forum: return DispatchForum(std::move(folder), std::move(request));
      case FolderStep::PageKeywords: return DispatchPageKeywords(std::move(page), std::move(request));
      case FolderStep::Handler: break;
    }
    const uint32_t type = post ? row.post : row.get;
    if (type == 0) return AnswerServerError("\"" + keyword + "\" takes no POST", std::move(request));
    PropertyMap extra;
    if (row.props & kFolderType) extra.Set(Value(page_prop::kReqType), RouterProperty(page_prop::kReqType));
    if (row.props & kFolderProtection) extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
    if (row.props & kFolderPath) extra.Set(Value(page_prop::kPath), Value(Joined(SiteFolder(), page)));
    return CreateHandler(type, std::move(extra), std::move(request));
  }
  const bool browse = SameNoCase(keyword, "browse") || SameNoCase(keyword, "upload");
  ComponentPath typeFile = Joined(SiteFolder(), folder);
  typeFile.push_back("0_type.txt");
  pending_ = ReadFileCached(
      typeFile, 0, 100,
      Continuation([this, page = std::move(page), folder = std::move(folder), request = std::move(request),
                    inherited = std::move(inherited), browse](std::string text, uint32_t) mutable {
        OnFolderTypeText(std::move(text), std::move(page), std::move(folder), std::move(request),
                         std::move(inherited), browse);
      }));
}

void UrlRouter::OnFolderTypeText(std::string text, Segments page, Segments folder, ResponsePtr request,
                                 std::string inherited, bool browse) {
  const std::string type = FolderTypeOf(text);
  if (type == "forum") {
    DispatchForum(std::move(folder), std::move(request));
    return;
  }
  const std::string& decided = !inherited.empty() ? inherited : type;
  if (!decided.empty()) {
    if (folder.empty()) {
      DispatchByFolderType(decided, browse, std::move(page), std::move(request));
    } else {
      folder.pop_back();
      DispatchPageFolder(std::move(page), std::move(folder), std::move(request), decided);
    }
    return;
  }
  ComponentPath probe = Joined(SiteFolder(), folder);
  probe.push_back("0_page");
  pending_ = GetAsyncFileSys().GetFileInfo(
      probe, kInfoKind,
      Continuation([this, page = std::move(page), folder = std::move(folder), request = std::move(request),
                    browse](PathInfo info, uint32_t) mutable {
        OnPageFolderProbe(info.isDirectory, std::move(page), std::move(folder), std::move(request), browse);
      }));
}

void UrlRouter::OnPageFolderProbe(bool isDirectory, Segments page, Segments folder, ResponsePtr request, bool browse) {
  std::string type = isDirectory ? "page" : "files";
  if (folder.empty()) {
    DispatchByFolderType(std::move(type), browse, std::move(page), std::move(request));
    return;
  }
  folder.pop_back();
  DispatchPageFolder(std::move(page), std::move(folder), std::move(request), std::move(type));
}

void UrlRouter::DispatchByFolderType(std::string type, bool browse, Segments page, ResponsePtr request) {
  Set(Value(page_prop::kReqType), Value(type));
  if (browse || type == "files") {
    RouteFilesFolder(std::move(page), std::move(request));
  } else if (type == "page") {
    DispatchPageKeywords(std::move(page), std::move(request));
  } else if (type == "error_report_receiver") {
    CreateErrorReportReceiver(std::move(page), std::move(request));
  } else {
    AnswerServerError("unknown folder type \"" + type + "\"", std::move(request));
  }
}

// ---------------------------------------------------------------------------
// Forums.

namespace {

struct ForumRow {
  bool topic;
  bool post;
  const char* keyword;   // null: any request of this block
  const char* keyword2;  // a second keyword of the same row, or null
  uint32_t type;
};

constexpr ForumRow kForumRows[] = {
    {false, false, "create_forum", nullptr, kCreateForumPageHandler},
    {false, false, "forum_settings", nullptr, kForumSettingsPageHandler},
    {false, false, "post", nullptr, kTopicCreatePageHandler},
    {false, false, nullptr, nullptr, kTopicListPageHandler},
    {false, true, "create_forum", nullptr, kCreateForumPostHandler},
    {false, true, "forum_settings", nullptr, kForumSettingsPostHandler},
    {false, true, "post", nullptr, kTopicCreatePostHandler},
    {false, true, nullptr, nullptr, kTopicListPostHandler},
    {true, false, "edit", nullptr, kMessageEditPageHandler},
    {true, false, "reply", "comment", kReplyPageHandler},
    {true, false, "replyedit", nullptr, kReplyEditPage},
    {true, false, nullptr, nullptr, kTopicViewPageHandler},
    {true, true, "edit", nullptr, kMessageEditPostHandler},
    {true, true, "reply", "comment", kReplyPostHandler},
    {true, true, "replyedit", nullptr, kReplyEditPost},
    {true, true, nullptr, nullptr, kTopicViewPostHandler},
};

}  // namespace

void UrlRouter::DispatchForum(Segments forumFolder, ResponsePtr request) {
  const Segments& segments = target_.segments;
  std::string topic;
  if (segments.size() == forumFolder.size() + 1) {
    topic = segments.back();
    // A topic is a canonical unsigned 32-bit number: "012", "+1" and
    // numbers past 2^32-1 do not name one.
    if (!topic.empty() && UIntToString(ParseUInt(topic)) != topic) return Answer(400, std::move(request));
  } else if (segments.size() != forumFolder.size()) {
    return Answer(400, std::move(request));
  }
  if (method_ == Method::Other) return Answer(400, std::move(request));
  const bool hasTopic = !topic.empty();
  const bool post = method_ == Method::Post;
  for (const ForumRow& row : kForumRows) {
    if (row.topic != hasTopic || row.post != post) continue;
    if (row.keyword && !HasParameter(row.keyword) && !(row.keyword2 && HasParameter(row.keyword2))) continue;
    PropertyMap extra;
    extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
    extra.Set(Value(page_prop::kPath), Value(Joined(SiteFolder(), forumFolder)));
    if (hasTopic) extra.Set(Value(page_prop::kTopicId), Value(topic));
    return CreateHandler(row.type, std::move(extra), std::move(request));
  }
  Answer(400, std::move(request));
}

// ---------------------------------------------------------------------------
// Page commands.

namespace {

struct PageCommand {
  const char* parameter;
  uint32_t get;   // 0: 400
  uint32_t post;  // 0: 400
  bool getOnly;   // not looked for in a POST
  bool createFlag;
};

constexpr PageCommand kPageCommands[] = {
    {"stream", 0, 0, false, false},
    {"chat", 0, kChatPageHandler, false, false},
    {"frkey", kFeedKeyHandler, 0, true, false},
    {"feed", kFeedOutputHandler, 0, true, false},
    {"edit", kEditPageHandler, kEditPostHandler, false, false},
    {"add", kEditPageHandler, kEditPostHandler, false, false},
    {"addfeeds", kEditPageHandler, kEditPostHandler, false, false},
    {"new_page", kEditPageHandler, kEditPostHandler, false, false},
    {"create", kEditPageHandler, kEditPostHandler, false, true},
    {"history", kPageHistoryHandler, kPageHistoryPostHandler, false, false},
    {"diff", kPageDiffHandler, 0, false, false},
    {"purge", kPurgeHistoryHandler, kPurgeHistoryPostHandler, false, false},
};

}  // namespace

void UrlRouter::DispatchPageKeywords(Segments page, ResponsePtr request) {
  if (method_ == Method::Other) return Answer(400, std::move(request));
  const bool post = method_ == Method::Post;
  PropertyMap extra;
  extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
  extra.Set(Value(page_prop::kPath), Value(StringList(page)));
  for (const PageCommand& command : kPageCommands) {
    if (post && command.getOnly) continue;
    if (!HasParameter(command.parameter)) continue;
    const uint32_t type = post ? command.post : command.get;
    if (type == 0) return Answer(400, std::move(request));
    if (command.createFlag) extra.Set(Value(page_prop::kCreateFlag), Value(int32_t{1}));
    return CreateHandler(type, std::move(extra), std::move(request));
  }
  if (post) return CreateHandler(kUserHomePostHandler, std::move(extra), std::move(request));
  ComponentPath current = Joined(SiteFolder(), page);
  current.insert(current.end(), {"0_page", "current.txt"});
  pending_ = GetAsyncFileSys().GetFileInfo(
      current, kInfoKind,
      Continuation([this, page = std::move(page), request = std::move(request)](PathInfo info, uint32_t) mutable {
        StartPageView(info.isFile, std::move(page), std::move(request));
      }));
}

void UrlRouter::StartPageView(bool currentExists, Segments page, ResponsePtr request) {
  if (!currentExists && !target_.parameters.GetByName("v").IsTrue()) {
    PropertyMap headers;
    headers.Set(Value("Location"), Value(EncodeUri(target_.path) + "?history"));
    SendPageReply(302, headers, "text/plain", "302 found\r\n", AncestorOf(Identity(), 1), request.Get());
    End();
    return;
  }
  PropertyMap extra;
  extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
  extra.Set(Value(page_prop::kPath), Value(StringList(std::move(page))));
  CreateHandler(kPageViewHandler, std::move(extra), std::move(request));
}

// ---------------------------------------------------------------------------
// File areas and error-report folders.

void UrlRouter::RouteFilesFolder(Segments segments, ResponsePtr request) {
  const bool post = method_ == Method::Post;
  if (HasParameter("create_directory")) {
    PropertyMap extra;
    extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
    CreateHandler(post ? kCreateDirectoryPostHandler : kCreateDirectoryPageHandler, std::move(extra),
                  std::move(request));
    return;
  }
  ComponentPath full = Joined(SiteFolder(), segments);
  ComponentPath probe = full;
  pending_ = GetAsyncFileSys().GetFileInfo(
      probe, kInfoKind,
      Continuation([this, full = std::move(full), segments = std::move(segments),
                    request = std::move(request)](PathInfo info, uint32_t) mutable {
        ContinueFileArea(info, std::move(full), std::move(segments), std::move(request));
      }));
}

void UrlRouter::ContinueFileArea(const PathInfo& info, ComponentPath full, Segments segments, ResponsePtr request) {
  if (info.isDirectory) {
    CreateDirectoryHandler(std::move(full), std::move(request));
    return;
  }
  if (method_ != Method::Get && !info.isFile) {
    PropertyMap extra;
    extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
    extra.Set(Value(page_prop::kPath), Value(StringList(std::move(segments))));
    CreateHandler(kUserHomePostHandler, std::move(extra), std::move(request));
    return;
  }
  CreateFileHandler(std::move(full), std::move(request));
}

void UrlRouter::CreateFileHandler(ComponentPath full, ResponsePtr request) {
  PropertyMap extra;
  extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
  extra.Set(Value(page_prop::kPath), Value(StringList(std::move(full))));
  CreateHandler(kFileBrowseHandler, std::move(extra), std::move(request));
}

void UrlRouter::CreateDirectoryHandler(ComponentPath full, ResponsePtr request) {
  const bool post = method_ == Method::Post;
  const uint32_t type = HasParameter("upload") ? (post ? kUploadPostHandler : kUploadPageHandler)
                                               : (post ? kFileCommandsPostHandler : kFileBrowseHandler);
  PropertyMap extra;
  extra.Set(Value(page_prop::kReqType), RouterProperty(page_prop::kReqType));
  extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
  extra.Set(Value(page_prop::kPath), Value(StringList(std::move(full))));
  CreateHandler(type, std::move(extra), std::move(request));
}

void UrlRouter::CreateErrorReportReceiver(Segments folder, ResponsePtr request) {
  if (method_ != Method::Post || folder.size() != target_.segments.size()) {
    Answer(400, std::move(request));
    return;
  }
  PropertyMap extra;
  extra.Set(Value(page_prop::kProtection), RouterProperty(page_prop::kProtection));
  extra.Set(Value(page_prop::kPath), Value(StringList(target_.segments)));
  CreateHandler(kErrorReportReceiver, std::move(extra), std::move(request));
}

}  // namespace bh
