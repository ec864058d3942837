#include "net/NetworkLoop.h"

#include "core/app/Application.h"

namespace bh {
namespace {

Application* gOverride = nullptr;

}  // namespace

Application& GetNetworkApplication() { return gOverride ? *gOverride : GetApplication(); }
bool OnNetworkMainThread() { return GetNetworkApplication().IsMainThread(); }
MainLoopQueue& GetNetworkQueue() { return GetNetworkApplication().GetAboveNormalQueue(); }
MainLoopQueue& GetNetworkTaskQueue() { return GetNetworkApplication().GetNormalQueue(); }

ScopedNetworkApplication::ScopedNetworkApplication(Application& app) : previous_(gOverride) { gOverride = &app; }
ScopedNetworkApplication::~ScopedNetworkApplication() { gOverride = previous_; }

}  // namespace bh
