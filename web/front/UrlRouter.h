#pragma once
// The router of one request of a site: it parses the request target, picks
// the page handler by the path, the folder types, the query keywords and
// the method, makes that handler through the "sites" factory and hands the
// request over, or answers itself with a canned reply. It ends as soon as
// the request is handed over or answered. Main thread only.
//
// Life: the visitor's session object makes one router per request (owner:
// that session) and calls HandleRequest at once. Where a decision needs an
// asynchronous step (the posted page task, the page protection, a folder's
// type file, a file's information, the link check) the router keeps the
// step's cancel as its one pending step; ending the router cancels it, so
// no continuation runs after the end. The request's abort handler ends the
// router.
//
// Handlers are found by type id in the "sites" factory. A feature folder
// that brings a handler registers it there (PageHandlerRegistration,
// web/handler/PageHandlerRegistration.h), so the router names no handler
// class.
//
// A type id that no class answers (its feature is not part of the build)
// is a reply of the router's own, never a failure of the process: a form
// post gets 405, a file area's file is still sent whole (a missing one gets
// the site's not-found page), anything else the site's message page with
// 501. A handler that fails to be made is a server
// error, logged with its cause.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/GenericObjects.h"
#include "files/path/ComponentPath.h"
#include "web/front/IPageHandler.h"
#include "web/front/PageHandlerTypes.h"
#include "web/front/RequestPath.h"
#include "web/WebIds.h"

namespace bh {

struct IHttpResponse;
struct PathInfo;


// The entity tag of a built-in file: fasthash64 of its bytes (seed 0) in
// lower-case hexadecimal without leading zeros, unquoted.
std::string EntityTagOf(std::string_view bytes);

class UrlRouter : public ObjectImpl<ContainerObjectBase, IPageHandler> {
 public:
  // Names the top-level routing uses for the request method.
  enum class Method { Get, Post, Other };

  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

  // ISetup: every entry becomes a property; the owner is the top of the
  // stack.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  const RequestPath& Target() const noexcept { return target_; }

 protected:
  UrlRouter();
  ~UrlRouter() override;

 private:
  using Segments = std::vector<std::string>;
  using ResponsePtr = InterfacePtr<IHttpResponse>;

  // Makes the handler of `type` with "type" and the `extra` properties
  // (keys are property ids), owner = the router's owner, hands it the
  // request and ends the router.
  void CreateHandler(uint32_t type, PropertyMap extra, ResponsePtr request);
  // A canned reply (400, 404, 500), then the end.
  void Answer(uint32_t status, ResponsePtr request);
  // The 500 reply, with `cause` in the main log.
  void AnswerServerError(std::string cause, ResponsePtr request);
  // The reply for a handler type that no class answers.
  void AnswerWithoutHandler(uint32_t type, ComponentPath targetPath, ResponsePtr request);
  // The site's "not_found.html" with status 404, then the end.
  void SendNotFoundPage(ResponsePtr request);
  // The site's template `name` as the reply, then the end.
  void SendTemplatePage(std::string_view name, uint32_t status, PropertyMap vars, ResponsePtr request);
  void End();

  // The page route: a plain GET first tries the built-in static files.
  void StartPageRoute(Segments segments, ResponsePtr request);
  void ServeStaticTemplate(Segments segments, ResponsePtr request);
  // The link check, then the page protection, then the folder dispatch.
  void CheckPathThenReadProtection(Segments segments, ResponsePtr request);
  void ReadProtectionThenDispatch(Segments segments, ResponsePtr request);
  void StartPageFolderDispatch(std::string protection, Segments segments, ResponsePtr request);
  void DispatchPageFolder(Segments page, Segments folder, ResponsePtr request, std::string inherited);
  void OnFolderTypeText(std::string text, Segments page, Segments folder, ResponsePtr request, std::string inherited,
                        bool browse);
  void OnPageFolderProbe(bool isDirectory, Segments page, Segments folder, ResponsePtr request, bool browse);
  void DispatchByFolderType(std::string type, bool browse, Segments page, ResponsePtr request);
  void DispatchForum(Segments forumFolder, ResponsePtr request);
  void DispatchPageKeywords(Segments page, ResponsePtr request);
  void StartPageView(bool currentExists, Segments page, ResponsePtr request);
  void RouteFilesFolder(Segments segments, ResponsePtr request);
  void ContinueFileArea(const PathInfo& info, ComponentPath full, Segments segments, ResponsePtr request);
  void CreateFileHandler(ComponentPath full, ResponsePtr request);
  void CreateDirectoryHandler(ComponentPath full, ResponsePtr request);
  void CreateErrorReportReceiver(Segments folder, ResponsePtr request);

  // The site (third owner) and its folder.
  IObj* Site();
  ComponentPath SiteFolder();
  std::string FirstQueryKeyword() const;
  bool HasParameter(std::string_view name) const;
  Value RouterProperty(uint32_t key);
  void Trace(const char* keyword, IHttpResponse& request);
  // Runs `step` with the pending step dropped, unless the router has ended.
  template <class F>
  auto Continuation(F step);

  Method method_ = Method::Other;
  RequestPath target_;
  std::function<void()> pending_;
  bool ended_ = false;
  // Ends the continuations still queued when the router goes.
  std::shared_ptr<bool> alive_;
};

}  // namespace bh
