#pragma once
// Publishing a site through an external tor: reads tor's control cookie,
// connects to its control port (loopback only unless the user allows other
// hosts), runs the control exchange, and listens on 127.0.0.1 for the
// connections tor forwards from the service's port 80. The outcome is
// reported once; connections accepted after publication go to the site.
// Closing the control connection withdraws the service. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"
#include "net/socket/ISocket.h"

namespace bh {

inline constexpr uint32_t kExternalPublishTimeoutMs = 60'000;
inline constexpr size_t kMaxCookieSize = 120;

struct ExternalPublishTarget {
  PackedAddress control;   // tor's control port
  std::string cookiePath;  // its control_auth_cookie
  bool allowRemote = false;
};

struct ExternalPublishCallbacks {
  // 0 once tor confirmed the service (with its ServiceID), else the code.
  std::function<void(NetErrorCode code, const std::string& serviceId)> finished;
  // Each connection tor forwards once the service is published.
  std::function<void(InterfacePtr<ISocket> connection)> accepted;
  // The service ended after publication (control or listener closed).
  std::function<void(NetErrorCode code)> ended;
};

// Starts the publication; the callable withdraws it (no callback runs after).
std::function<void()> PublishExternally(const ExternalPublishTarget& target, const std::string& secretScalar,
                                        ExternalPublishCallbacks callbacks);

// Every publication made by PublishExternally and still alive ends with
// 10052 (network reset), newest first: the controller's reset.
void AbortExternalPublications();

}  // namespace bh
