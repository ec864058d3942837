#include "core/registry/ClassRegistration.h"
#include "net/http/IHttpResponse.h"
#include "web/pages/PageHistoryHandlers.h"

namespace bh {

void RegisterPageHistoryClasses() {
  // Registering again replaces the classes of the types with the same ones.
  IFactory* sites = ServiceRegistry::GetFactory(service::kSites);
  RegisterClass(sites, kTypePageHistoryHandler, std::nullopt, MakeObject<PageHistoryHandler>);
  RegisterClass(sites, kTypePageHistoryPostHandler, std::nullopt, MakeObject<PageHistoryPostHandler>);
  RegisterClass(sites, kTypePageDiffHandler, std::nullopt, MakeObject<PageDiffHandler>);
  RegisterClass(sites, kTypePurgeHistoryHandler, std::nullopt, MakeObject<PurgeHistoryHandler>);
  RegisterClass(sites, kTypePurgeHistoryPostHandler, std::nullopt, MakeObject<PurgeHistoryPostHandler>);
}

}  // namespace bh
