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
// Handlers are found by type id in the "sites" factory. A subsystem that
// brings a handler registers it there:
//
//   namespace { const PageHandlerRegistration<EditPage> kEdit(page_type::kEditPageHandler); }
//
// A type id that no class answers is a reply of the router's own ("500
// server error"), never a failure of the process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "files/path/ComponentPath.h"
#include "web/front/IPageHandler.h"
#include "web/front/PageHandlerTypes.h"
#include "web/front/RequestPath.h"

namespace bh {

struct IHttpResponse;
struct PathInfo;

inline constexpr uint32_t kUrlRouterType = 0x65a0a811u;

// The entity tag of a built-in file: fasthash64 of its bytes (seed 0) in
// lower-case hexadecimal without leading zeros, unquoted.
std::string EntityTagOf(std::string_view bytes);

// Registers class C, made by MakeObject<C>, as the page handler of `typeId`
// with the "sites" service, from a static initialiser or at run time.
template <class C>
class PageHandlerRegistration {
 public:
  explicit PageHandlerRegistration(uint32_t typeId) : registration_(service::kSites, typeId, MakeObject<C>) {}

 private:
  ClassRegistration registration_;
};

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
