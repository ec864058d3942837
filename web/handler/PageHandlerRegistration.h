#pragma once
// How a page handler class joins the "sites" factory under the type id the
// router makes it by (web/front/PageHandlerTypes.h). A feature folder
// registers its handlers itself, from a static initialiser:
//
//   namespace { const PageHandlerRegistration<EditPage> kEdit(page_type::kEditPageHandler); }
//
// or at run time, so that the router and the other shared folders never
// name a feature's classes.
#include <cstdint>

#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"

namespace bh {

// Registers class C, made by MakeObject<C>, as the page handler of `typeId`
// with the "sites" service, from a static initialiser or at run time.
template <class C>
class PageHandlerRegistration {
 public:
  explicit PageHandlerRegistration(uint32_t typeId) : registration_(service::kSites, typeId, MakeObject<C>) {}

 private:
  ClassRegistration registration_;
};

}  // namespace bh
