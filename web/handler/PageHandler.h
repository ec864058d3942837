#pragma once
// The frame every page handler shares: a property object (the creation
// properties end up in its store, whose changes are told to key listeners
// and then to listeners of every property), owned by the visitor's session,
// made by type id for one request. It keeps up to three pending-operation
// slots: a step that waits stores its operation's cancel in a slot, the
// step that runs on completion empties it first, and destroying the handler
// calls whatever is still stored, so no later step runs.
//
// The common start of a request counts it, checks its path (400 for one
// that cannot name a page, 301 without a trailing slash), ties the
// handler's life to the connection and loads the session; the class's own
// first step runs when the session is loaded. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "files/jobs/CancelHandle.h"
#include "web/front/IPageHandler.h"
#include "web/front/RequestPath.h"

namespace bh {

struct IHttpResponse;

class PageHandler : public ObjectImpl<PropertyObjectBase, IPageHandler> {
 public:
  static constexpr size_t kMaxSlots = 3;

  // ISetup: the creation properties go into the store through Set, in key
  // order; then the session adopts the handler as a child.
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  // Cancels the pending operations (second, first, third slot), lets go of
  // the request and the owner.
  void Destroy(PropertyMap properties) override;

  // The owner: the visitor's session, or null.
  IObj* Session();
  IProp* SessionProps();
  // The site: two owner links above the session, or null.
  IObj* Site();
  // A text property of the session ("username", "name"); empty when it is
  // absent or not text.
  std::string SessionText(uint32_t key);

 protected:
  PageHandler() = default;
  ~PageHandler() override;

  // The meter the class counts its requests in, a property of the site's
  // service object (four owner links up).
  virtual uint32_t MeterKey() const = 0;
  // The class's first step, once the session is loaded.
  virtual void OnSessionLoaded() = 0;
  // The forms that post back ask for the session cookie before the session
  // is loaded, so that a new visitor's key stays valid.
  virtual bool SendsCookieFirst() const { return false; }

  // The common start. Answers false when it has replied (the handler is
  // then destroyed and must not be touched); otherwise the request and its
  // parsed path are kept and the session load is pending.
  bool StartRequest(InterfacePtr<IHttpResponse> request);

  CancelCallable& Slot(size_t index) { return slots_[index]; }
  // Empties a slot without calling what it holds.
  void DropSlot(size_t index) { slots_[index] = nullptr; }

  const InterfacePtr<IHttpResponse>& Request() const { return request_; }
  const RequestPath& Path() const { return path_; }
  // The request target exactly as received (path and query).
  const std::string& Target() const { return target_; }
  // The page's data folder: the site's folder, the segments, "0_page".
  const ComponentPath& PageFolder() const { return folder_; }
  ComponentPath PageFile(std::string_view name) const;
  // The "protection" text the router gave at creation; empty otherwise.
  std::string Protection();
  // False once the handler has been destroyed: what the request still
  // reports afterwards is ignored.
  const std::shared_ptr<bool>& Alive() const { return alive_; }

  // Replies and destroys the handler; nothing may touch it afterwards.
  void ReplyAndEnd(uint32_t status, const PropertyMap& headers, std::string_view body);
  // Destroys the handler; nothing may touch it afterwards.
  void End();

 private:
  void CountRequest();

  std::array<CancelCallable, kMaxSlots> slots_;
  InterfacePtr<IHttpResponse> request_;
  RequestPath path_;
  std::string target_;
  ComponentPath folder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The location a request with a trailing slash is sent to: the target as
// received without that one slash, the query kept.
std::string TrailingSlashLocation(std::string_view target);

}  // namespace bh
