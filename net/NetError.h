#pragma once
// Network failures travel as 32-bit codes: 0 for an orderly end, the Winsock
// codes that peers and callers compare (10035 would block, 10054 reset,
// 10061 refused, ...), the system's own codes 0x01000000 + family * 0x100 +
// index, and, for a system error with no Winsock counterpart, the errno
// value itself. NetErrorText turns any of them into the text users see.
#include <cstdint>
#include <functional>
#include <string>

namespace bh {

using NetErrorCode = uint32_t;

namespace neterr {

// Winsock codes the network code compares.
inline constexpr NetErrorCode kInterrupted = 10004;
inline constexpr NetErrorCode kBadFile = 10009;
inline constexpr NetErrorCode kAccessDenied = 10013;
inline constexpr NetErrorCode kBadArgument = 10014;
inline constexpr NetErrorCode kInvalidArgument = 10022;
inline constexpr NetErrorCode kTooManyFiles = 10024;
inline constexpr NetErrorCode kWouldBlock = 10035;
inline constexpr NetErrorCode kInProgress = 10036;
inline constexpr NetErrorCode kAlreadyInProgress = 10037;
inline constexpr NetErrorCode kNotSocket = 10038;
inline constexpr NetErrorCode kMessageSize = 10040;
inline constexpr NetErrorCode kAddressFamilyNotSupported = 10047;
inline constexpr NetErrorCode kAddressInUse = 10048;
inline constexpr NetErrorCode kAddressNotAvailable = 10049;
inline constexpr NetErrorCode kNetworkDown = 10050;
inline constexpr NetErrorCode kNetworkUnreachable = 10051;
inline constexpr NetErrorCode kNetworkReset = 10052;
inline constexpr NetErrorCode kConnectionAborted = 10053;
inline constexpr NetErrorCode kConnectionReset = 10054;
inline constexpr NetErrorCode kNoBufferSpace = 10055;
inline constexpr NetErrorCode kAlreadyConnected = 10056;
inline constexpr NetErrorCode kNotConnected = 10057;
inline constexpr NetErrorCode kShutDown = 10058;
inline constexpr NetErrorCode kTimedOut = 10060;
inline constexpr NetErrorCode kConnectionRefused = 10061;
inline constexpr NetErrorCode kHostDown = 10064;
inline constexpr NetErrorCode kHostUnreachable = 10065;
inline constexpr NetErrorCode kDisconnected = 10101;
inline constexpr NetErrorCode kHostNotFound = 11001;
inline constexpr NetErrorCode kTryAgain = 11002;
inline constexpr NetErrorCode kNameServerError = 11003;
inline constexpr NetErrorCode kNoData = 11004;

// The system's own codes, by family.
constexpr NetErrorCode OwnCode(uint32_t family, uint32_t index) { return 0x01000000u + family * 0x100u + index; }

inline constexpr uint32_t kFamilyNetwork = 0xBE;
inline constexpr uint32_t kFamilyAddress = 0xBF;
inline constexpr uint32_t kFamilyTls = 0xC0;
inline constexpr uint32_t kFamilyResolver = 0xC1;
inline constexpr uint32_t kFamilyProxy = 0xC2;
inline constexpr uint32_t kFamilyHttp = 0xC3;
inline constexpr uint32_t kFamilyUpnp = 0xC4;
inline constexpr uint32_t kFamilyNatPmp = 0xC5;
inline constexpr uint32_t kFamilyShell = 0xC6;
inline constexpr uint32_t kFamilyTrace = 0xC7;

inline constexpr NetErrorCode kNetworkUnavailable = OwnCode(kFamilyNetwork, 0x01);

inline constexpr NetErrorCode kIpv6Disabled = OwnCode(kFamilyAddress, 0x01);
inline constexpr NetErrorCode kIpv4Disabled = OwnCode(kFamilyAddress, 0x02);
inline constexpr NetErrorCode kDestinationFiltered = OwnCode(kFamilyAddress, 0x03);

inline constexpr NetErrorCode kTlsTimedOut = OwnCode(kFamilyTls, 0x01);
inline constexpr NetErrorCode kTlsDropped = OwnCode(kFamilyTls, 0x02);
inline constexpr NetErrorCode kTlsSendError = OwnCode(kFamilyTls, 0x03);
inline constexpr NetErrorCode kTlsBadData = OwnCode(kFamilyTls, 0x04);
inline constexpr NetErrorCode kTlsBufferOverflow = OwnCode(kFamilyTls, 0x05);
inline constexpr NetErrorCode kTlsNoCertificate = OwnCode(kFamilyTls, 0x06);

inline constexpr NetErrorCode kResolveTimedOut = OwnCode(kFamilyResolver, 0x01);
inline constexpr NetErrorCode kResolveHostNotFound = OwnCode(kFamilyResolver, 0x02);
inline constexpr NetErrorCode kMissingPort = OwnCode(kFamilyResolver, 0x03);

inline constexpr NetErrorCode kProxyHostNotFound = OwnCode(kFamilyProxy, 0x01);
inline constexpr NetErrorCode kProxyResolveTimedOut = OwnCode(kFamilyProxy, 0x02);
inline constexpr NetErrorCode kProxyConnectionRefused = OwnCode(kFamilyProxy, 0x03);
inline constexpr NetErrorCode kProxyHostUnreachable = OwnCode(kFamilyProxy, 0x04);
inline constexpr NetErrorCode kProxyNetworkUnreachable = OwnCode(kFamilyProxy, 0x05);
inline constexpr NetErrorCode kProxyConnectTimedOut = OwnCode(kFamilyProxy, 0x06);
inline constexpr NetErrorCode kProxyTlsError = OwnCode(kFamilyProxy, 0x07);
inline constexpr NetErrorCode kConnectionTimedOut = OwnCode(kFamilyProxy, 0x08);
inline constexpr NetErrorCode kProxyProtocolNotSupported = OwnCode(kFamilyProxy, 0x09);
inline constexpr NetErrorCode kProxyIpProtocolNotSupported = OwnCode(kFamilyProxy, 0x0A);
inline constexpr NetErrorCode kSocks4NoIpv6 = OwnCode(kFamilyProxy, 0x0B);
inline constexpr NetErrorCode kEmptyDestination = OwnCode(kFamilyProxy, 0x0C);
inline constexpr NetErrorCode kProxyAddressTooLong = OwnCode(kFamilyProxy, 0x0D);
inline constexpr NetErrorCode kProxyInvalidAddress = OwnCode(kFamilyProxy, 0x0E);
inline constexpr NetErrorCode kInvalidPort = OwnCode(kFamilyProxy, 0x0F);
inline constexpr NetErrorCode kProxyLoginTooLong = OwnCode(kFamilyProxy, 0x10);
inline constexpr NetErrorCode kProxyDroppedNegotiating = OwnCode(kFamilyProxy, 0x11);
inline constexpr NetErrorCode kProxyInvalidReply = OwnCode(kFamilyProxy, 0x12);
inline constexpr NetErrorCode kProxyAuthMethodNotSupported = OwnCode(kFamilyProxy, 0x13);
inline constexpr NetErrorCode kProxyAuthFailed = OwnCode(kFamilyProxy, 0x14);
inline constexpr NetErrorCode kProxyPermissionDenied = OwnCode(kFamilyProxy, 0x15);
inline constexpr NetErrorCode kProxyNoRemoteIp = OwnCode(kFamilyProxy, 0x16);
inline constexpr NetErrorCode kProxyNoConnectMethod = OwnCode(kFamilyProxy, 0x17);
inline constexpr NetErrorCode kProxyCouldNotResolve = OwnCode(kFamilyProxy, 0x18);
inline constexpr NetErrorCode kProxyConnectionFailed = OwnCode(kFamilyProxy, 0x19);
inline constexpr NetErrorCode kProxyRemoteNetworkUnreachable = OwnCode(kFamilyProxy, 0x1A);
inline constexpr NetErrorCode kProxyRemoteHostUnreachable = OwnCode(kFamilyProxy, 0x1B);
inline constexpr NetErrorCode kProxyRemoteRefused = OwnCode(kFamilyProxy, 0x1C);
inline constexpr NetErrorCode kProxyDropped = OwnCode(kFamilyProxy, 0x1D);
inline constexpr NetErrorCode kProxyBindProtocolMismatch = OwnCode(kFamilyProxy, 0x1E);
inline constexpr NetErrorCode kProxyBindFailed = OwnCode(kFamilyProxy, 0x1F);
inline constexpr NetErrorCode kProxyRefusedUdp = OwnCode(kFamilyProxy, 0x20);
inline constexpr NetErrorCode kProxyTcpDisabled = OwnCode(kFamilyProxy, 0x21);
inline constexpr NetErrorCode kProxyUdpDisabled = OwnCode(kFamilyProxy, 0x22);

inline constexpr NetErrorCode kHttpSessionInterrupted = OwnCode(kFamilyHttp, 0x01);
inline constexpr NetErrorCode kHttpResponseTimedOut = OwnCode(kFamilyHttp, 0x02);
inline constexpr NetErrorCode kHttpUnexpectedResponse = OwnCode(kFamilyHttp, 0x03);
inline constexpr NetErrorCode kHttpResponseHeaderOverflow = OwnCode(kFamilyHttp, 0x04);
inline constexpr NetErrorCode kHttpChunkedEncodingError = OwnCode(kFamilyHttp, 0x05);
inline constexpr NetErrorCode kHttpUnsupportedTransferEncoding = OwnCode(kFamilyHttp, 0x06);
inline constexpr NetErrorCode kHttpGzipError = OwnCode(kFamilyHttp, 0x07);
inline constexpr NetErrorCode kHttpUnsupportedContentEncoding = OwnCode(kFamilyHttp, 0x08);
inline constexpr NetErrorCode kHttpTooManyRedirects = OwnCode(kFamilyHttp, 0x09);
inline constexpr NetErrorCode kHttpCircularRedirect = OwnCode(kFamilyHttp, 0x0A);
inline constexpr NetErrorCode kHttpBadRedirect = OwnCode(kFamilyHttp, 0x0B);
inline constexpr NetErrorCode kHttpRequestHeaderOverflow = OwnCode(kFamilyHttp, 0x0C);
inline constexpr NetErrorCode kHttpRequestPipelineOverflow = OwnCode(kFamilyHttp, 0x0D);
inline constexpr NetErrorCode kHttpUnexpectedRequest = OwnCode(kFamilyHttp, 0x0E);
inline constexpr NetErrorCode kHttpRequestPathControlChars = OwnCode(kFamilyHttp, 0x0F);
inline constexpr NetErrorCode kHttpSendResponseTimedOut = OwnCode(kFamilyHttp, 0x10);
inline constexpr NetErrorCode kHttpRequestTimedOut = OwnCode(kFamilyHttp, 0x11);
inline constexpr NetErrorCode kHttpRequestBodyOverflow = OwnCode(kFamilyHttp, 0x12);
inline constexpr NetErrorCode kHttpResponseBodyOverflow = OwnCode(kFamilyHttp, 0x13);
inline constexpr NetErrorCode kHttpInvalidContentLength = OwnCode(kFamilyHttp, 0x14);

inline constexpr NetErrorCode kUpnpInvalidGateway = OwnCode(kFamilyUpnp, 0x01);
inline constexpr NetErrorCode kUpnpSearchTimedOut = OwnCode(kFamilyUpnp, 0x02);
inline constexpr NetErrorCode kUpnpDeviceNotFound = OwnCode(kFamilyUpnp, 0x03);
inline constexpr NetErrorCode kUpnpInvalidDeviceUrl = OwnCode(kFamilyUpnp, 0x04);
inline constexpr NetErrorCode kUpnpBadCommandsReply = OwnCode(kFamilyUpnp, 0x05);
inline constexpr NetErrorCode kUpnpCommandsReplyOverflow = OwnCode(kFamilyUpnp, 0x06);
inline constexpr NetErrorCode kUpnpControlUrlNotFound = OwnCode(kFamilyUpnp, 0x07);
inline constexpr NetErrorCode kUpnpInvalidControlUrl = OwnCode(kFamilyUpnp, 0x08);
inline constexpr NetErrorCode kUpnpBadCommandReply = OwnCode(kFamilyUpnp, 0x09);
inline constexpr NetErrorCode kUpnpCommandReplyOverflow = OwnCode(kFamilyUpnp, 0x0A);
inline constexpr NetErrorCode kUpnpOperationFailed = OwnCode(kFamilyUpnp, 0x0B);
inline constexpr NetErrorCode kUpnpNoServices = OwnCode(kFamilyUpnp, 0x0C);

inline constexpr NetErrorCode kNatPmpInvalidGateway = OwnCode(kFamilyNatPmp, 0x01);
inline constexpr NetErrorCode kNatPmpTimedOut = OwnCode(kFamilyNatPmp, 0x02);
inline constexpr NetErrorCode kNatPmpInvalidResponse = OwnCode(kFamilyNatPmp, 0x03);
inline constexpr NetErrorCode kNatPmpInsufficientResources = OwnCode(kFamilyNatPmp, 0x04);
inline constexpr NetErrorCode kNatPmpNotSamePort = OwnCode(kFamilyNatPmp, 0x05);
inline constexpr NetErrorCode kNatPmpOperationFailed = OwnCode(kFamilyNatPmp, 0x06);

inline constexpr NetErrorCode kShellNotAccessible = OwnCode(kFamilyShell, 0x01);
inline constexpr NetErrorCode kShellLineOverflow = OwnCode(kFamilyShell, 0x02);

inline constexpr NetErrorCode kMaxHopsExceeded = OwnCode(kFamilyTrace, 0x01);

}  // namespace neterr

// The code of a failed system call's errno: its Winsock counterpart, or the
// errno value itself when it has none.
NetErrorCode NetErrorFromErrno(int error) noexcept;
// The same for the calling thread's errno.
NetErrorCode LastNetError() noexcept;

// The code's text followed by " (", the low 16 bits of the code in decimal,
// and ")": "Connection refused (10061)".
std::string NetErrorText(NetErrorCode code);
// The text without the number: a provider's answer or the table's text, or
// empty when neither knows the code.
std::string BuiltinNetErrorText(NetErrorCode code);

// A provider answers the text of the codes it knows and an empty text for
// the others. Providers are asked in the order added, before the table.
using NetErrorTextProvider = std::function<std::string(NetErrorCode)>;
// Start-up code on the main thread; providers stay until the process ends.
void AddNetErrorTextProvider(NetErrorTextProvider provider);

}  // namespace bh
