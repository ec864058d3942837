// The network core's part of start-up: the tunable-settings registry with
// its declarations and 26-second refresh, the host-name resolver with its
// worker-pool sizing, the connection pacer's failure-expiry pass, and the
// reliable UDP transport's settings and quit hook.
// Registered before main runs, so the hooks are in place when the
// application runs its start-up list.
#include "core/app/Application.h"
#include "net/http/client/ConnectionPacer.h"
#include "net/resolve/Resolver.h"
#include "net/settings/NetworkSettings.h"
#include "net/upc/UpcConnectionRegistry.h"

namespace bh {
namespace {

const bool kRegistered = [] {
  Application& app = GetApplication();
  InstallNetworkSettingsHooks(app);
  InstallNetworkSettingDeclarations(app);
  InstallResolverHooks(app);
  InstallConnectionPacerHooks(app);
  InstallUpcTransportHooks(app);
  return true;
}();

}  // namespace
}  // namespace bh
