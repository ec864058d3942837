#pragma once
// One UPnP control action: the SOAP envelope posted to a service's control
// address, the reply read with a size cap, and the UPnP error code and
// description found in it reported with the transport's outcome.
//
// Main thread only. The first two trace lines are logged from inside the
// call, everything else from the HTTP client's callbacks; the completion
// runs once unless the cancel handle was invoked first.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object/Value.h"
#include "services/portmap/PortMapCommon.h"

namespace bh {

using SoapArguments = std::vector<std::pair<Value, Value>>;
// (UPnP error code, error description, transport error).
using SoapCompletion = std::function<void(uint32_t upnpError, std::string description, uint32_t error)>;

inline constexpr uint64_t kSoapReplyLimit = 100000;
inline constexpr char kUpnpServicePrefix[] = "urn:schemas-upnp-org:service:";

// The first position of `needle` in `haystack` at or after `from`, ASCII
// case ignored; npos when absent; `from` (if within the text) for an empty
// needle.
size_t FindNoCase(std::string_view haystack, std::string_view needle, size_t from = 0);

// The text between "<name>" and the first "</name>" after it, the names
// matched without regard to ASCII case, with bytes up to 32 trimmed off
// both ends. With a position, the search starts there and, when the
// element is found, the position moves just past its closing tag.
std::string XmlElementText(std::string_view xml, std::string_view name, size_t* position = nullptr);

// The envelope, arguments written as Value::ToString gives them, unescaped.
std::string BuildSoapBody(std::string_view service, std::string_view action, const SoapArguments& arguments);

// What a reply body says: the "errorCode" (0 when missing or not all
// digits) and the "errorDescription".
struct SoapFault {
  uint32_t code = 0;
  std::string description;
};
SoapFault ReadSoapFault(std::string_view body);

// "<system>/<major>.<minor> UPnP/1.1".
std::string UpnpUserAgent();

PortMapCancel SendSoapCommand(std::string controlUrl, std::string service, std::string action,
                              SoapArguments arguments, bool quick, PortMapLogSink log, SoapCompletion done);

// The same, with the reply body handed to the completion as well (empty
// after a transport error), for actions whose answer carries values.
using SoapReplyCompletion =
    std::function<void(uint32_t upnpError, std::string description, uint32_t error, const std::string& body)>;
PortMapCancel SendSoapQuery(std::string controlUrl, std::string service, std::string action, SoapArguments arguments,
                            bool quick, PortMapLogSink log, SoapReplyCompletion done);

}  // namespace bh
