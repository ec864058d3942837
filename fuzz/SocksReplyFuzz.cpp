// Proxy replies to the handshakes of SOCKS4, SOCKS5 and HTTP CONNECT. The
// first byte picks the protocol and whether the target is a name.
#include <cstdint>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectImpl.h"
#include "fuzz/FuzzStream.h"
#include "net/route/ProxyClientStream.h"
#include "net/route/RoutedConnection.h"
#include "net/socket/IStrmSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr uint32_t kProtocols[] = {bh::kProxySocks4, bh::kProxySocks5, bh::kProxyHttp};
  bh::PropertyMap settings;
  settings.Set(bh::Value(bh::kRouteProtocolKey), bh::Value(kProtocols[data[0] % 3]));
  if (data[0] & 8) {
    settings.Set(bh::Value(bh::kRouteLoginKey), bh::Value("user"));
    settings.Set(bh::Value(bh::kRoutePasswordKey), bh::Value("pass"));
  }
  const bool byName = (data[0] & 4) != 0;
  auto* inner = new bh::RefCounted<bh::FuzzStream>();
  bh::InterfacePtr<bh::IStrmSocket> stream(static_cast<bh::IStrmSocket*>(inner));
  bool done = false;
  std::function<void()> cancel = bh::StartProxyHandshake(
      stream, std::move(settings), byName ? bh::PackedAddress() : bh::ParseAddress("10.0.0.1", 80),
      byName ? "example.test" : "", 80, [](const bh::PackedAddress&) {},
      [&](bh::InterfacePtr<bh::IStrmSocket>, bh::NetErrorCode) { done = true; });
  const std::string replies(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t step = 1 + (data[0] >> 4);
  for (size_t at = 0; at < replies.size() && inner->user_ != nullptr && !done; at += step) {
    inner->user_->OnReceived(replies.substr(at, step));
    if (inner->user_) inner->user_->OnWritable();
  }
  cancel();
  return 0;
}
