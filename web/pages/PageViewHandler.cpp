#include "web/pages/PageViewHandler.h"

#include <cassert>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/url/PercentEncoding.h"
#include "core/object/HashName.h"
#include "core/registry/ClassRegistration.h"
#include "crypto/Digest.h"
#include "files/system/IAsyncFileSys.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "web/access/SessionRecord.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"
#include "web/front/SiteChildren.h"
#include "web/handler/PageTemplate.h"
#include "web/pages/PageEngine.h"
#include "web/pages/PageViewRecord.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {

void PageViewHandler::HandleRequest(InterfacePtr<IHttpResponse> request) {
  assert(OnNetworkMainThread());
  StartRequest(std::move(request));
}

void PageViewHandler::OnSessionLoaded() {
  // The slot stays empty while the body comes: the request itself drops
  // the wait when it ends, and a late body is ignored.
  Request()->WaitForBody(kBodyLimit, [this, alive = Alive()](std::string) {
    if (*alive) OnBodyReceived();
  });
}

void PageViewHandler::OnBodyReceived() {
  TemplateVars vars;
  vars.SetByName("pageid", Value(Path().path));
  IProp* session = SessionProps();
  const std::string id = session ? session->Get(Value(front::kName)).CopyString() : std::string();
  vars.SetByName("form_key", Value(Base32Encode(Sha3_256(id))));
  if (session) session->Set(Value(front::kPushCookie), Value(int32_t{1}));
  Slot(0) = RenderTemplate(std::move(vars), "view.html", 200, InterfacePtr<IProp>(session),
                           InterfacePtr<IObj>(Request().Get()), [this] { OnReplySent(); });
}

void PageViewHandler::OnReplySent() {
  DropSlot(0);
  IProp* session = SessionProps();
  const bool store = session && session->Set(Value(kSessionNeedSave), Value()).IsTrue();
  if (!store) {
    End();
    return;
  }
  Slot(0) = CreateSession(session, [this] {
    DropSlot(0);
    End();
  });
}

namespace {

// The status that tells what became of the page of the request; pages
// shown inside it leave the reply as it is.
void MarkOutcome(const CallbackSet& callbacks, bool ofRequest, std::string_view variable, uint32_t status) {
  if (!ofRequest) return;
  callbacks.SetVariable(variable, Value(int32_t(status == 403 ? 1 : status)));
}

CancelCallable OpenPageForTemplate(std::string_view path, CallbackSet callbacks, PageOpenOutcomes out) {
  assert(OnNetworkMainThread());
  const bool ofRequest = RequestPath(path).path == ReadVariableNow(callbacks, "pageid").GetString();
  PageOpenOutcome outcome;
  outcome.onDenied = [callbacks, ofRequest, refused = std::move(out.refused)] {
    MarkOutcome(callbacks, ofRequest, "content_denied", 403);
    if (refused) refused();
  };
  outcome.onVersionDenied = [callbacks, ofRequest, refused = std::move(out.refusedOther)] {
    MarkOutcome(callbacks, ofRequest, "content_denied", 403);
    if (refused) refused();
  };
  outcome.onNotFound = [callbacks, ofRequest, failed = out.failed] {
    MarkOutcome(callbacks, ofRequest, "reply_status", 404);
    if (failed) failed();
  };
  outcome.onError = [callbacks, ofRequest, failed = std::move(out.failed)] {
    MarkOutcome(callbacks, ofRequest, "reply_status", 404);
    if (failed) failed();
  };
  outcome.onRendered = [content = std::move(out.content), collected = std::move(out.collected)](
                           std::string html, ValueList values) {
    if (collected) collected(std::move(values));
    if (content) content(std::move(html));
  };
  return OpenPage(path, callbacks, std::move(outcome));
}

}  // namespace

void RegisterPageViewClasses() {
  // Registering again replaces the class of the type with the same one.
  RegisterClass(ServiceRegistry::GetFactory(service::kSites), kTypePageViewHandler, std::nullopt,
                MakeObject<PageViewHandler>);
  SetPageOpener(OpenPageForTemplate);
}

}  // namespace bh

namespace bh {

namespace {

void MakeViewHandler(InterfacePtr<IHttpResponse> request, IObj* session, PropertyMap properties) {
  properties.Set(Value(front::kType), Value(kTypePageViewHandler));
  InterfacePtr<IPageHandler> handler(CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                                                  std::move(properties),
                                                  ConstructionStack{InterfacePtr<IObj>(session)}));
  if (!handler) {
    SendServerErrorReply(std::move(request));
    return;
  }
  handler->HandleRequest(std::move(request));
}

}  // namespace

void RoutePlainPageAddress(InterfacePtr<IHttpResponse> request, IObj* session, PropertyMap properties) {
  const RequestPath path(request->GetRequest().path);
  if (!path.IsValidPagePath() || path.trailingSlash || path.parameters.GetByName("v").IsTrue()) {
    MakeViewHandler(std::move(request), session, std::move(properties));
    return;
  }
  std::vector<std::string> current;
  if (auto* site = CastTo<IProp>(SiteOfSession(session))) {
    const StringList& folder = site->GetRef(Value(front::kPath)).GetStringList();
    current.assign(folder.begin(), folder.end());
  }
  current.insert(current.end(), path.segments.begin(), path.segments.end());
  current.insert(current.end(), {"0_page", "current.txt"});
  InterfacePtr<IObj> heldSession(session);
  // The look-up ends with the request: a closed connection answers nothing.
  CancelCallable lookup = GetAsyncFileSys().GetFileInfo(
      current, kInfoKind,
      [request, heldSession, properties = std::move(properties), target = path.path](PathInfo info,
                                                                                       uint32_t error) mutable {
        // The visitor went away while the folder was looked at.
        if (!request->GetConnection()) return;
        if (error == 0 && info.isFile) {
          MakeViewHandler(std::move(request), heldSession.Get(), std::move(properties));
          return;
        }
        SendFoundReply(std::move(request), EncodeUri(target) + "?history", heldSession.Get());
      });
  (void)lookup;
}

}  // namespace bh
