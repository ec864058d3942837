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

namespace bh {

inline constexpr uint32_t kTypeSession = 0x8c23ce89u;  // a visitor's session
inline constexpr uint32_t kTypeUrlRouter = 0x65a0a811u;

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
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;
};

}  // namespace bh
