#pragma once
// The primary interface of everything that answers a request of a site:
// the session store, a visitor's session, the router and the page
// handlers. Main thread.
#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IObj.h"

namespace bh {

struct IHttpResponse;

struct IPageHandler : IObj {
  static constexpr InterfaceId kId = 0x11d4ec77u;

  // Takes the request; the handler ends it with exactly one reply (or hands
  // it on to one that does).
  virtual void HandleRequest(InterfacePtr<IHttpResponse> request) = 0;

 protected:
  ~IPageHandler() = default;
};

}  // namespace bh
