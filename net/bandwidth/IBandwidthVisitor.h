#pragma once
// What the bandwidth service asks of the web code about the visitor behind
// one served request: who it is, on which site, and where the site keeps
// its per-user accounting objects. The web front answers it for each
// request it hands to the service with the attach message; the service
// keeps it while the connection stays attached and asks again when the
// rules change. Main thread.
#include <cstdint>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IObj.h"

namespace bh {

struct IBandwidthVisitor : IObj {
  static constexpr InterfaceId kId = 0x769D6AF3u;

  // The logged-in user's name; empty for a guest.
  virtual std::string UserName() = 0;
  // The user's level (20 for a guest by the levels' convention).
  virtual uint32_t Level() = 0;
  // The name of the user or session object: a guest's session name.
  virtual std::string SessionName() = 0;
  virtual std::string SiteName() = 0;
  // The path of the request, query included.
  virtual std::string RequestPath() = 0;
  // The site's list of per-user accounting objects (class "user" of the
  // "users" service), or null when the site keeps none.
  virtual InterfacePtr<IObj> UsersList() = 0;
  // The user or session object itself, as the transfers service knows it.
  virtual InterfacePtr<IObj> UserObject() = 0;

 protected:
  ~IBandwidthVisitor() = default;
};
static_assert(IBandwidthVisitor::kId == HashName("IBandwidthVisitor"));

}  // namespace bh
