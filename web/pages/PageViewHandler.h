#pragma once
// The handler of a plain page address: after the common start it waits for
// the (small) body, renders the site template "view.html" with "pageid"
// and "form_key" (the page itself comes in through the page engine, which
// the template's page reference opens), sends it with the session cookie,
// and stores the session when the page changed it. Main thread.
#include <cstdint>

#include "core/object/PropertyMap.h"
#include "web/front/PageHandlerTypes.h"

#include "web/handler/PageHandler.h"

namespace bh {

inline constexpr uint32_t kTypePageViewHandler = page_type::kPageViewHandler;

class PageViewHandler : public PageHandler {
 public:
  static constexpr uint64_t kBodyLimit = 4096;
  // The sites service's meter of page views.
  static constexpr uint32_t kViewMeter = 0x624e9283u;

  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

 protected:
  uint32_t MeterKey() const override { return kViewMeter; }
  void OnSessionLoaded() override;

 private:
  void OnBodyReceived();
  void OnReplySent();
};

// Registers the page view handler with the "sites" factory and installs
// the page engine as the template processor's page opener. Idempotent.
void RegisterPageViewClasses();

}  // namespace bh

namespace bh {

// What the router does with a plain page address: a page whose "0_page"
// has no "current.txt" is sent to its version list ("302" to the encoded
// path with "?history") unless the query's "v" is true; otherwise a page
// view handler is made below `session` with `properties` and handed the
// request.
void RoutePlainPageAddress(InterfacePtr<IHttpResponse> request, IObj* session, PropertyMap properties);

}  // namespace bh
