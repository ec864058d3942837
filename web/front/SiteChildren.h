#pragma once
// The four child stores every site owns: the users store, the session
// store, the feed store and the chat-room store. Here they are as much as
// a running site needs: registered objects of their types; the session
// store finds or makes the visitor's session from the "sid" cookie and
// hands it the request, and the session hands it to the router.
#include <string>
#include <string_view>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "web/front/IPageHandler.h"
#include "web/WebIds.h"

namespace bh {


// The session identifier a request names in its "sid" cookie (raw bytes),
// or empty.
std::string SessionIdFromCookies(std::string_view cookieHeader);

class SiteSession : public ObjectImpl<ContainerObjectBase, IPageHandler> {
 public:
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;
};


class SessionTags : public ObjectImpl<ContainerObjectBase, IPageHandler> {
 public:
  // The most recent tag visits kept, and how long one is kept.
  static constexpr size_t kTagHistoryLength = 32;
  static constexpr uint64_t kTagHistorySeconds = 14 * 24 * 3600;

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;
  // IMsg: a tag visit joins the tag history (which asks for a store).
  Value Handle(const Value& message, const Value& argument) override;

  const ValueList& TagHistory() const noexcept { return tagHistory_; }

 private:
  ValueList tagHistory_;
};

}  // namespace bh
