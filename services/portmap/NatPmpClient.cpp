#include "services/portmap/NatPmpClient.h"

#include <cassert>
#include <memory>
#include <utility>

#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/time/Clock.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/socket/IMessageSocket.h"
#include "net/socket/UdpSocket.h"

namespace bh {

PortMapWirePorts& GetPortMapWirePorts() {
  static PortMapWirePorts ports;
  return ports;
}

std::string BuildNatPmpRequest(uint32_t protocol, uint16_t internalPort, uint16_t externalPort, uint32_t lifetime) {
  std::string bytes(12, '\0');
  bytes[1] = static_cast<char>(protocol == kPortMapUdp ? 1 : 2);
  bytes[4] = static_cast<char>(internalPort >> 8);
  bytes[5] = static_cast<char>(internalPort);
  bytes[6] = static_cast<char>(externalPort >> 8);
  bytes[7] = static_cast<char>(externalPort);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(lifetime >> (24 - 8 * i));
  return bytes;
}

std::optional<NatPmpReply> ParseNatPmpReply(std::string_view bytes) {
  if (bytes.size() < 16) return std::nullopt;
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
  };
  return NatPmpReply{u16(2), u16(10)};
}

std::string NatPmpDumpLine(std::string_view datagram) {
  std::string length = std::to_string(datagram.size());
  const size_t width = datagram.size() > 9999 ? 5 : 4;
  if (length.size() < width) length.insert(0, width - length.size(), ' ');
  return length + "  " + HexEncode(datagram.substr(0, 48), 4, '.');
}

namespace {

using NatPmpReplyHandler = std::function<void(std::string bytes, NetErrorCode code)>;

// One request and its answer over a bound socket. Only a datagram from the
// gateway's own address and port is an answer (RFC 6886 section 3.1). A
// bound, unconnected socket also keeps an ICMP "port unreachable" from
// ending the exchange early: a refusing gateway is treated as a silent one.
class NatPmpExchange final : public IMultiPointMessageSocketUser,
                             public std::enable_shared_from_this<NatPmpExchange> {
 public:
  NatPmpExchange(InterfacePtr<IMultiPointMessageSocket> socket, PackedAddress destination, std::string request,
                 NatPmpReplyHandler onReply)
      : socket_(std::move(socket)),
        destination_(std::move(destination)),
        request_(std::move(request)),
        onReply_(std::move(onReply)) {}

  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == ISocketUser::kId || id == IMultiPointMessageSocketUser::kId
               ? static_cast<IMultiPointMessageSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { Finish({}, code == 0 ? neterr::kConnectionReset : code); }
  std::string OnMessage(const PackedAddress& sender, std::string&& bytes) override {
    if (sender == destination_ && !bytes.empty()) Finish(std::move(bytes), 0);
    return {};
  }
  void OnWritable() override {}

  void Start() {
    self_ = shared_from_this();
    socket_->SetUser(static_cast<IMultiPointMessageSocketUser*>(this));
    Attempt();
  }

  // Ends the exchange without a word to the caller.
  void Free() {
    if (timer_) std::exchange(timer_, nullptr)();
    if (InterfacePtr<IMultiPointMessageSocket> socket = std::move(socket_)) {
      socket_ = nullptr;
      socket->SetUser(nullptr);
      socket->Close();
    }
    std::shared_ptr<NatPmpExchange> last = std::move(self_);
  }

 private:
  void Attempt() {
    // A send the system refuses counts as a lost datagram: the wait runs.
    (void)socket_->SendTo(destination_, std::string(request_));
    const uint64_t wait = attempts_++ == 0 ? kNatPmpFirstWaitMs : kNatPmpLastWaitMs;
    std::weak_ptr<NatPmpExchange> weak = weak_from_this();
    timer_ = GetNetworkApplication().ScheduleAt(MonotonicNanoseconds() + wait * 1'000'000ull, [weak] {
      if (auto self = weak.lock()) self->OnTimer();
    });
  }
  void OnTimer() {
    timer_ = nullptr;
    if (attempts_ < 2) return Attempt();
    Finish({}, neterr::kNatPmpTimedOut);
  }
  void Finish(std::string bytes, NetErrorCode code) {
    std::shared_ptr<NatPmpExchange> hold = shared_from_this();
    NatPmpReplyHandler reply = std::move(onReply_);
    onReply_ = nullptr;
    Free();
    if (reply) reply(std::move(bytes), code);
  }

  InterfacePtr<IMultiPointMessageSocket> socket_;
  PackedAddress destination_;
  std::string request_;
  NatPmpReplyHandler onReply_;
  std::function<void()> timer_;
  uint32_t attempts_ = 0;
  std::shared_ptr<NatPmpExchange> self_;
};

enum class NatPmpOperation { Map, Unmap };

PortMapCancel PostNatPmpFailure(PortMapLogSink log, PortMapDone done, PortMapText line, NetErrorCode code) {
  return PostCancellableTask(GetNetworkTaskQueue(), [log = std::move(log), done = std::move(done),
                                                     line = std::move(line), code] {
    if (line) log(0, line);
    done(code);
  });
}

void OnNatPmpReply(NatPmpOperation operation, uint16_t port, const PortMapLogSink& log, const PortMapDone& done,
                   std::string bytes, NetErrorCode code) {
  const bool map = operation == NatPmpOperation::Map;
  if (code != 0) {
    if (map) log(0, [code] { return "socket error waiting for reply: " + NetErrorText(code); });
    return done(code);
  }
  log(1, [bytes] { return "Got reply:\r\n" + NatPmpDumpLine(bytes) + "\r\n"; });
  const std::optional<NatPmpReply> reply = ParseNatPmpReply(bytes);
  if (!reply) {
    if (map) log(0, [] { return std::string("error: invalid response"); });
    return done(neterr::kNatPmpInvalidResponse);
  }
  if (map && reply->result == 4) {
    log(0, [] { return std::string("error: out of resources"); });
    return done(neterr::kNatPmpInsufficientResources);
  }
  if (reply->result != 0) {
    const uint32_t result = reply->result;
    log(0, [result] { return "error: operation failed (code " + UIntToString(result) + ")"; });
    return done(neterr::kNatPmpOperationFailed);
  }
  if (map && reply->externalPort != port) {
    log(0, [] { return std::string("error: assigned external port does not match internal"); });
    return done(neterr::kNatPmpNotSamePort);
  }
  done(0);
}

PortMapCancel StartNatPmp(NatPmpOperation operation, const PackedAddress& gateway, uint32_t protocol, uint32_t port,
                          uint32_t lifetime, PortMapLogSink log, PortMapDone done) {
  if (!IsPackedIpv4(gateway) && !IsPackedIpv6(gateway)) {
    return PostNatPmpFailure(std::move(log), std::move(done),
                             [] { return std::string("error: invalid gateway"); }, neterr::kNatPmpInvalidGateway);
  }
  const PackedAddress destination = WithPort(gateway, GetPortMapWirePorts().natPmpPort);
  UdpOpenResult<IMultiPointMessageSocket> opened = UdpOpen(std::string(gateway.size(), '\0'));
  if (!opened.socket) {
    const NetErrorCode code = opened.code != 0 ? opened.code : neterr::kInvalidArgument;
    return PostNatPmpFailure(std::move(log), std::move(done),
                             [code] { return "Error opening UDP socket: " + NetErrorText(code); }, code);
  }
  const uint16_t port16 = static_cast<uint16_t>(port);
  const bool map = operation == NatPmpOperation::Map;
  std::string request = BuildNatPmpRequest(protocol, port16, map ? port16 : 0, map ? lifetime : 0);
  log(1, [destination, request] {
    return "Sending to " + FormatEndpoint(destination) + "\r\n" + NatPmpDumpLine(request) + "\r\n";
  });
  auto exchange = std::make_shared<NatPmpExchange>(
      std::move(opened.socket), destination, std::move(request),
      [operation, port16, log, done = std::move(done)](std::string bytes, NetErrorCode code) {
        OnNatPmpReply(operation, port16, log, done, std::move(bytes), code);
      });
  exchange->Start();
  std::weak_ptr<NatPmpExchange> weak = exchange;
  return [weak] {
    if (auto live = weak.lock()) live->Free();
  };
}

}  // namespace

PortMapCancel NatPmpMap(const PackedAddress& gateway, uint32_t protocol, uint32_t port, uint32_t lifetime,
                        PortMapLogSink log, PortMapDone done) {
  assert(OnNetworkMainThread());
  return StartNatPmp(NatPmpOperation::Map, gateway, protocol, port, lifetime, std::move(log), std::move(done));
}

PortMapCancel NatPmpUnmap(const PackedAddress& gateway, uint32_t protocol, uint32_t port, PortMapLogSink log,
                          PortMapDone done) {
  assert(OnNetworkMainThread());
  return StartNatPmp(NatPmpOperation::Unmap, gateway, protocol, port, 0, std::move(log), std::move(done));
}

}  // namespace bh
