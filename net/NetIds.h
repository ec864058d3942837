#pragma once
// The property keys, message ids and type ids of sockets, routes, HTTP, TLS, throttles and bandwidth, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "files/FileIds.h"

namespace bh::ids {

// app/settings/StorageFolder, net/bandwidth/StatisticsStore, services/acme, services/ddns: the configuration folder.
inline constexpr uint32_t kConfigPath = 0xf8689fa7u;  // "config_path"
// app/settings/StorageFolder, net/bandwidth/StatisticsStore: the settings store's load status.
inline constexpr uint32_t kLoadStatus = 0x01813a08u;  // "load_status"
// net/http, net/stream/ReadGateSocket: reading paused.
inline constexpr uint32_t kReadSuspend = 0x255602a2u;  // "read_suspend"
// net/http/client/HttpClientCodec: observer of the request text.
inline constexpr uint32_t kRequestTextObserver = 0xcc2ff75cu;
// net/http/client/HttpClientCodec: observer of the response head.
inline constexpr uint32_t kResponseHeadObserver = 0x5f11abe2u;
// net/route/PeerBoundMessageSocket, net/route/SocksUdp: accept datagrams from any source.
inline constexpr uint32_t kAnySource = 0xeb2e3dcdu;
// net/route/PeerBoundMessageSocket, net/route/SocksUdp: the names a relay may send to.
inline constexpr uint32_t kNameTargets = 0x5f2a36e7u;
// net/route/Rc4Stream: the read key.
inline constexpr uint32_t kReadKey = 0x3ddba64au;  // "readkey"
// net/route/Rc4Stream: the write key.
inline constexpr uint32_t kWriteKey = 0x931647f9u;  // "writekey"
// net/route/SocksUdp: the hosts a relay accepts.
inline constexpr uint32_t kAllowHosts = 0x6a8fc5f4u;  // "allow_hosts"
// net/socket, net/route: the caller's data slot of a socket.
inline constexpr uint32_t kData = 0x7c95915fu;  // "data"
// net/socket/TcpSocket: receive buffer size.
inline constexpr uint32_t kRecvBufSize = 0x53afbd4bu;  // "recv_buf_size"
// net/socket/TcpSocket: send buffer size.
inline constexpr uint32_t kSendBufSize = 0x154c5c45u;  // "send_buf_size"
// net/stream/ReadGateSocket: bytes per Receive.
inline constexpr uint32_t kReadSlice = 0xfbe6443eu;
// net/throttle/AdapterConsumer: a throttle's mode.
inline constexpr uint32_t kMode = 0x7c9aba4au;  // "mode"
// net/throttle/AdapterConsumer: a throttle's rate.
inline constexpr uint32_t kRate = 0x7c9d3eb1u;  // "rate"
// net/throttle/Throttle: the class weight hook.
inline constexpr uint32_t kClassWeightHook = 0x2ee0c926u;
// net/tls/TlsSession, web/front: true on a TLS connection.
inline constexpr uint32_t kIsSsl = 0x0523c132u;  // "is_ssl"
// net/upc: a connection left by its owner.
inline constexpr uint32_t kUpcOrphaned = 0x1ff06960u;

}  // namespace bh::ids

// net/route/ProxyClientStream
namespace bh {
inline constexpr uint32_t kProxyNegotiateTimeoutId = 0xD6AC90ACu;
}  // namespace bh

// net/route/RoutedConnection
namespace bh {
inline constexpr uint32_t kProxyHttp = 0x7C9813C5u;
inline constexpr uint32_t kProxyHttps = 0x0F9A8CD8u;
inline constexpr uint32_t kProxySocks4 = 0x1C3104BCu;
inline constexpr uint32_t kProxySocks5 = 0x1C3104BDu;
inline constexpr uint32_t kProxyDisabled = 0x6B617C3Du;
inline constexpr uint32_t kProxyConnectTimeoutId = 0x71FE84B6u;
}  // namespace bh

// net/http/IHTTPRequestSocket
namespace bh::httpprop {
inline constexpr uint32_t kHeadLength = 0x0C568FEBu;     // uint32
inline constexpr uint32_t kBodyRemaining = 0xAE4BD044u;  // uint64 (-1: chunked, in progress)
inline constexpr uint32_t kBodyReceived = 0xAE4E3A31u;   // uint64
inline constexpr uint32_t kBytesSent = 0xD0717303u;      // uint64
inline constexpr uint32_t kReplyStatus = 0xA81A31D9u;    // uint32
inline constexpr uint32_t kReplyLength = 0xDEE6A52Fu;    // uint64 (-1: unknown)
inline constexpr uint32_t kReplyRemaining = 0xD06F0916u; // uint64 (-1: unknown)
}  // namespace bh::httpprop

// net/http/client/ConnectionPacer
namespace bh {
inline constexpr uint32_t kPacerFailureMemorySecondsId = 0x5058D001u;
inline constexpr uint32_t kPacerReservePercentId = 0x0A10435Cu;
}  // namespace bh

// net/http/client/HttpClientSettings
namespace bh {
inline constexpr uint32_t kHttpClientMaxRedirectsId = 0x222BC87Eu;
inline constexpr uint32_t kHttpClientExpectWaitMsId = 0xDB868B91u;
inline constexpr uint32_t kHttpClientBodyHoldMsId = 0x7D50ADC5u;
}  // namespace bh

// net/bandwidth/BandwidthKeys
namespace bh::bwkey {
// A guest's packed address with the port bytes zeroed.
inline constexpr uint32_t kAddressKey = 0x7604D91Eu;
inline constexpr uint32_t kAttach = 0xB08AD1E6u;
}  // namespace bh::bwkey

// net/bandwidth/StatisticsStore
namespace bh {
inline constexpr uint32_t kStatisticsInKey = 0x0059783Cu;   // "in"
inline constexpr uint32_t kStatisticsOutKey = 0x0B889A9Du;  // "out"
}  // namespace bh

// net/throttle/ConsumerProperties
namespace bh {
inline constexpr uint32_t kInLimitKey = 0x9ED7C59Bu;           // "inlimit"
inline constexpr uint32_t kOutLimitKey = 0x31108C9Cu;          // "outlimit"
inline constexpr uint32_t kInPriorityKey = 0x8CBEBFDEu;        // "inpriority"
inline constexpr uint32_t kOutPriorityKey = 0x0116B33Fu;       // "outpriority"
inline constexpr uint32_t kInPriorityGroupKey = 0xCA2FA16Bu;   // "inprioritygroup"
inline constexpr uint32_t kOutPriorityGroupKey = 0x44BBD96Cu;  // "outprioritygroup"
inline constexpr uint32_t kThrottlesKey = 0x080E758Eu;         // "throttles"
// A PointerList of two GroupBucketPair pointers (either may be null).
inline constexpr uint32_t kGroupBucketsPropertyId = 0x4305221Bu;
// A PointerList of TrafficMeter pointers: the incoming meters, a null, then
// the outgoing meters.
inline constexpr uint32_t kTrafficMetersPropertyId = 0x744429B5u;
// Read only: 1 while the direction is being held back by its throttle.
inline constexpr uint32_t kInLimitedPropertyId = 0xB97F34F6u;
inline constexpr uint32_t kOutLimitedPropertyId = 0x4C855F97u;
}  // namespace bh

// net/tls/TlsSession
namespace bh {
inline constexpr uint32_t kSslTimeoutSettingId = 0x53FAFC3Du;
inline constexpr uint32_t kSslAcceptTimeoutSettingId = 0xD0DDA3ECu;
}  // namespace bh
