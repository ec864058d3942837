#pragma once
// The root object of the Tor client (type `TOR`): it makes its five
// children (guards, circuits, directory, connections, services), passes its
// `running` on to them, and while it runs watches the external-client
// settings and `tor_mode`, resetting itself when they change so that every
// pending piece of work retries with the new configuration. Beside it: the
// two ways the rest of the program uses Tor, publishing a site and
// connecting to an onion service, each built in or through an external tor
// chosen by `tor_mode`. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "net/socket/IListeningSocket.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

namespace torsetting {
inline constexpr uint32_t kMode = BH_ID("tor_mode");
inline constexpr uint32_t kAddress = BH_ID("tor_address");
inline constexpr uint32_t kControlPort = BH_ID("tor_control_port");
inline constexpr uint32_t kProxyPort = BH_ID("tor_proxy_port");
inline constexpr uint32_t kCookiePath = BH_ID("tor_cookie_path");
inline constexpr uint32_t kCountryList = BH_ID("tor_country_list");
// 1 lets the control port be on another host; by default only loopback is
// used, since the cookie and the sites' keys travel over it.
inline constexpr uint32_t kControlRemote = BH_ID("tor_control_remote");
}  // namespace torsetting

// Declares the Tor settings (the start-up hook with key 85 calls it).
void DeclareTorSettings();

class OnionController : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

 protected:
  OnionController() = default;
  ~OnionController() override;

 private:
  std::function<void()> watch_;
  std::function<void()> modeWatch_;
};

// What the controller watches of the external client's settings: the
// control endpoint (empty when unusable), the SOCKS map, the cookie path and
// whether a control port off this host is allowed.
Value ExternalClientSettings();

// Stops the controller and ends every pending external publication with
// 10052 (network reset).
void ResetOnionController();

// The SOCKS map of the external tor: `tor_address` (127.0.0.1 when empty)
// and `tor_proxy_port` (9150 when unset), socks5, names resolved by tor.
PropertyMap ExternalSocksProxy();

using PublishFinished = std::function<void(InterfacePtr<IListeningSocket> listener, NetErrorCode code)>;

// Publishes a site with the 32-byte onion key on its port: built in, as a
// hosted service (progress codes to `onState`), or through the external
// tor. `finished` hears once: the listener the site's connections arrive
// on, or the error. The callable withdraws the site.
std::function<void()> PublishOnTor(const std::string& secretScalar, uint32_t port,
                                   std::function<void(uint32_t code)> onState, PublishFinished finished);

using ConnectFinished = std::function<void(InterfacePtr<IStrmSocket> stream, NetErrorCode code)>;

// A stream to `port` of the onion service with this identity key: built in,
// or through the external tor's SOCKS port. The callable withdraws it.
std::function<void()> ConnectThroughTor(const std::string& publicKey, uint32_t port, ConnectFinished finished);

}  // namespace bh
