#include "net/NetError.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/text/NumberText.h"

namespace bh {
namespace {

// The one table of socket failures: each Winsock code with its text and the
// errno values that stand for it on this platform (none for the codes that
// only the resolver or the system itself produces).
struct WinsockEntry {
  NetErrorCode code;
  int errnos[2];
  const char* text;
};

constexpr WinsockEntry kWinsockTable[] = {
    {10004, {EINTR, 0}, "Call interrupted"},
    {10009, {EBADF, 0}, "Bad file"},
    {10013, {EACCES, EPERM}, "Bad access"},
    {10014, {EFAULT, 0}, "Bad argument"},
    {10022, {EINVAL, 0}, "Invalid arguments"},
    {10024, {EMFILE, ENFILE}, "Out of file descriptors"},
    {10035, {EAGAIN, EWOULDBLOCK}, "Call would block"},
    {10036, {EINPROGRESS, 0}, "Blocking call in progress"},
    {10037, {EALREADY, 0}, "Blocking call in progress"},
    {10038, {ENOTSOCK, 0}, "Descriptor not a socket"},
    {10039, {EDESTADDRREQ, 0}, "Need destination address"},
    {10040, {EMSGSIZE, 0}, "Bad message size"},
    {10041, {EPROTOTYPE, 0}, "Bad protocol"},
    {10042, {ENOPROTOOPT, 0}, "Protocol option unsupported"},
    {10043, {EPROTONOSUPPORT, 0}, "Protocol unsupported"},
    {10044, {ESOCKTNOSUPPORT, 0}, "Socket unsupported"},
    {10045, {EOPNOTSUPP, 0}, "Operation not supported"},
    {10046, {EPFNOSUPPORT, 0}, "Protocol family not supported"},
    {10047, {EAFNOSUPPORT, 0}, "Address family not supported"},
    {10048, {EADDRINUSE, 0}, "Address already in use"},
    {10049, {EADDRNOTAVAIL, 0}, "Address not available"},
    {10050, {ENETDOWN, 0}, "Network down"},
    {10051, {ENETUNREACH, 0}, "Network unreachable"},
    {10052, {ENETRESET, 0}, "Network reset"},
    {10053, {ECONNABORTED, 0}, "Connection reset"},
    // A send after the peer reset the connection fails with EPIPE here.
    {10054, {ECONNRESET, EPIPE}, "Connection reset"},
    {10055, {ENOBUFS, ENOMEM}, "No buffer space"},
    {10056, {EISCONN, 0}, "Socket already connected"},
    {10057, {ENOTCONN, 0}, "Socket not connected"},
    {10058, {ESHUTDOWN, 0}, "Socket shut down"},
    {10059, {ETOOMANYREFS, 0}, "Too many references"},
    {10060, {ETIMEDOUT, 0}, "Timed out"},
    {10061, {ECONNREFUSED, 0}, "Connection refused"},
    {10062, {ELOOP, 0}, "Loop error"},
    {10063, {ENAMETOOLONG, 0}, "Name too long"},
    {10064, {EHOSTDOWN, 0}, "Host down"},
    {10065, {EHOSTUNREACH, 0}, "Host unreachable"},
    {10066, {ENOTEMPTY, 0}, "Not empty"},
    {10067, {0, 0}, "Process limit reached"},
    {10068, {EUSERS, 0}, "Too many users"},
    {10069, {EDQUOT, 0}, "Bad quota"},
    {10070, {ESTALE, 0}, "Stale"},
    {10071, {EREMOTE, 0}, "Remote error"},
    {10091, {0, 0}, "Winsock not ready"},
    {10092, {0, 0}, "Winsock version not supported"},
    {10093, {0, 0}, "Winsock not initialised"},
    {10101, {0, 0}, "Disconnected"},
    {11001, {0, 0}, "Host not found"},
    {11002, {0, 0}, "Host not found, try again"},
    {11003, {0, 0}, "Nameserver error"},
    {11004, {0, 0}, "DNS error"},
};

struct OwnFamily {
  uint32_t family;
  std::vector<const char*> texts;  // index 1 first
};

const std::vector<OwnFamily>& OwnFamilies() {
  static const std::vector<OwnFamily> families = {
      {neterr::kFamilyNetwork, {"Network unavailable"}},
      {neterr::kFamilyAddress, {"IPv6 disabled in settings", "IPv4 disabled in settings", "Destination IP filtered"}},
      {neterr::kFamilyTls,
       {"Timed out in SSL negotiation", "Connection dropped during SSL negotiation", "SSL error sending",
        "Bad SSL data", "SSL buffer overflow", "No SSL cert available"}},
      {neterr::kFamilyResolver, {"Timed out resolving host", "Host not found", "Missing port number"}},
      {neterr::kFamilyProxy,
       {"Proxy host not found",
        "Timed out resolving proxy host",
        "Proxy connection refused",
        "Proxy host unreachable",
        "Proxy network unreachable",
        "Proxy connection timed out",
        "Proxy connection SSL error",
        "Connection timed out",
        "Proxy protocol not supported",
        "Proxy unsupported IP protocol",
        "Socks 4 proxy does not support IPv6",
        "Empty destination address",
        "Address too long for proxy protocol",
        "Invalid address for proxy protocol",
        "Invalid port",
        "Login/pass too long for proxy protocol",
        "Proxy dropped connection while negotiating",
        "Invalid proxy reply",
        "Proxy auth method not supported",
        "Proxy auth failed",
        "Proxy permission denied",
        "Proxy did not return remote IP",
        "HTTP proxy does not support CONNECT method",
        "Proxy could not resolve host name",
        "Connection failed from proxy",
        "Network unreachable from proxy",
        "Host unreachable from proxy",
        "Connection refused from proxy",
        "Proxy dropped connection",
        "Proxy bind relay IP protocol mismatch",
        "Proxy bind command failed",
        "Proxy refused UDP connection",
        "TCP disabled in proxy settings",
        "UDP disabled in proxy settings"}},
      {neterr::kFamilyHttp,
       {"Session interrupted",
        "Timed out waiting for HTTP response",
        "Unexpected HTTP response",
        "HTTP response header overflow",
        "HTTP chunked encoding error",
        "Unsupported HTTP transfer encoding",
        "HTTP gzip encoding error",
        "Unsupported HTTP content encoding",
        "Too many HTTP redirects",
        "Circular HTTP redirect",
        "Bad HTTP redirect",
        "HTTP request header overflow",
        "HTTP request pipeline overflow",
        "Unexpected HTTP request",
        "HTTP request path contains ctrl chars",
        "Timed out sending HTTP response",
        "Timed out waiting for HTTP request",
        "HTTP request body overflow",
        "HTTP response body overflow",
        "Invalid HTTP content length"}},
      {neterr::kFamilyUpnp,
       {"Invalid gateway address", "Timed out searching for commands", "device not found", "Invalid device URL",
        "Bad reply while fetching commands", "Reply overflow while fetching commands",
        "Control URL not found in reply", "Invalid control URL", "Bad reply after sending command",
        "Reply overflow after sending command", "Operation failed on router", "Could not find any router services"}},
      {neterr::kFamilyNatPmp,
       {"Invalid gateway address", "Timed out", "Invalid response", "Insufficient router resources",
        "Mapping not on same port", "Operation failed on router"}},
      {neterr::kFamilyShell, {"Could not access shell", "Line overflow"}},
      {neterr::kFamilyTrace, {"Max hops exceeded"}},
  };
  return families;
}

const char* TableText(NetErrorCode code) {
  if ((code & 0xFF000000u) == 0x01000000u) {
    const uint32_t family = (code >> 8) & 0xFFFFu;
    const uint32_t index = code & 0xFFu;
    for (const OwnFamily& f : OwnFamilies()) {
      if (f.family == family) return index >= 1 && index <= f.texts.size() ? f.texts[index - 1] : nullptr;
    }
    return nullptr;
  }
  for (const WinsockEntry& entry : kWinsockTable) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

std::vector<NetErrorTextProvider>& Providers() {
  static auto* providers = new std::vector<NetErrorTextProvider>();
  return *providers;
}

std::string SystemText(NetErrorCode code) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

}  // namespace

NetErrorCode NetErrorFromErrno(int error) noexcept {
  if (error == 0) return 0;
  for (const WinsockEntry& entry : kWinsockTable) {
    if (entry.errnos[0] == error || entry.errnos[1] == error) return entry.code;
  }
  return static_cast<NetErrorCode>(error);
}

NetErrorCode LastNetError() noexcept { return NetErrorFromErrno(errno); }

std::string BuiltinNetErrorText(NetErrorCode code) {
  for (const NetErrorTextProvider& provider : Providers()) {
    std::string text = provider(code);
    if (!text.empty()) return text;
  }
  const char* text = TableText(code);
  return text ? std::string(text) : std::string();
}

std::string NetErrorText(NetErrorCode code) {
  std::string text = BuiltinNetErrorText(code);
  if (text.empty()) text = SystemText(code);
  text += " (";
  text += UIntToString(code & 0xFFFFu);
  text += ")";
  return text;
}

void AddNetErrorTextProvider(NetErrorTextProvider provider) { Providers().push_back(std::move(provider)); }

}  // namespace bh
