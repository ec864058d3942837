#pragma once
// One listening endpoint of the server (type "port" of the ports service):
// a listen entry (an IPv4 or IPv6 address and port, or an onion service
// key and port) served as HTTP or HTTPS. The server settings create one per
// entry the sites ask for and switch it with "running". While running it
// listens, retrying without end when listening fails (each new failure text
// is logged once), maps the port on the gateway when the server settings
// say so, and runs an HTTP server whose requests go to the site whose name
// matches the Host header and that lists this entry; any other request is
// answered 404 "not found". Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/http/IHTTPServerSocket.h"

namespace bh {

struct IListeningSocket;

namespace ports {

// Delays before listening is tried again.
inline constexpr uint64_t kClockWaitMs = 1000;
inline constexpr uint64_t kTcpRetryMs = 3000;
inline constexpr uint64_t kOnionRetryMs = 8000;
inline constexpr uint64_t kSocketFailureRetryMs = 500;

// The host name of a Host value: the text before the port, an IPv6
// literal without its brackets ("[::1]:8080" gives "::1").
std::string_view HostNameOfHostHeader(std::string_view host);

class Listener : public ObjectImpl<PropertyObjectBase, IHTTPServerSocketUser> {
 public:
  // ISetup
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;
  // IProp: "running" starts and stops the listener.
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;

  // IHTTPServerSocketUser: the listening socket failed.
  void OnClosed(NetErrorCode code) override;
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override;

  void Start();
  void OnListening(InterfacePtr<IListeningSocket> source);
  bool IsListening() const noexcept { return static_cast<bool>(server_); }
  bool HasPortMapping() const noexcept { return static_cast<bool>(portMapping_); }
  // The local address of the listening socket; empty while not listening.
  std::string LocalAddress();

 protected:
  Listener() = default;
  ~Listener() override;

 private:
  std::string Entry();
  std::string EntryText();
  void Stop();
  void Retry(uint64_t delayMs);
  void OnOnionListenDone(InterfacePtr<IListeningSocket> source, NetErrorCode code);
  void StopServer();
  IProp* OwnerProperties();

  InterfacePtr<IHTTPServerSocket> server_;
  std::function<void()> portMapping_;
  std::function<void()> pending_;
};

}  // namespace ports
}  // namespace bh
