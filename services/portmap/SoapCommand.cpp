#include "services/portmap/SoapCommand.h"

#include <sys/utsname.h>

#include <cassert>
#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClient.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

size_t FindNoCase(std::string_view haystack, std::string_view needle, size_t from) {
  if (from > haystack.size() || haystack.size() - from < needle.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const char* const last = haystack.data() + haystack.size() - needle.size() + 1;
  for (const char* at = haystack.data() + from; at < last; ++at) {
    at = FindByteNoCase(at, last, needle.front());
    if (at == last) break;
    if (StartsWithNoCase(TextSpan(at, haystack.data() + haystack.size()), needle)) {
      return static_cast<size_t>(at - haystack.data());
    }
  }
  return std::string_view::npos;
}

std::string XmlElementText(std::string_view xml, std::string_view name, size_t* position) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = FindNoCase(xml, open, position ? *position : 0);
  if (start == std::string_view::npos) return {};
  const size_t begin = start + open.size();
  const size_t end = FindNoCase(xml, close, begin);
  if (end == std::string_view::npos) return {};
  if (position) *position = end + close.size();
  return std::string(::bh::TrimBlankBytes(xml.substr(begin, end - begin)));
}

std::string BuildSoapBody(std::string_view service, std::string_view action, const SoapArguments& arguments) {
  std::string body =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n<s:Body>\r\n<u:";
  body.append(action).append(" xmlns:u=\"").append(kUpnpServicePrefix).append(service).append("\">\r\n");
  for (const auto& [name, value] : arguments) {
    const std::string key = name.ToString();
    body.append("<").append(key).append(">").append(value.ToString()).append("</").append(key).append(">\r\n");
  }
  body.append("</u:").append(action).append(">\r\n</s:Body>\r\n</s:Envelope>\r\n");
  return body;
}

SoapFault ReadSoapFault(std::string_view body) {
  SoapFault fault;
  const std::string code = XmlElementText(body, "errorcode");
  bool digits = !code.empty() && code.size() <= 9;
  for (char c : code) digits = digits && c >= '0' && c <= '9';
  fault.code = digits ? ParseUInt(code) : 0;
  fault.description = XmlElementText(body, "errordescription");
  return fault;
}

std::string UpnpUserAgent() {
  utsname name{};
  std::string system = "Linux";
  uint32_t major = 0;
  uint32_t minor = 0;
  if (uname(&name) == 0) {
    system = name.sysname;
    const std::string_view release(name.release);
    const size_t dot = release.find('.');
    major = ParseUInt(release.substr(0, dot));
    if (dot != std::string_view::npos) {
      const std::string_view rest = release.substr(dot + 1);
      minor = ParseUInt(rest.substr(0, rest.find_first_not_of("0123456789")));
    }
  }
  return system + "/" + UIntToString(major) + "." + UIntToString(minor) + " UPnP/1.1";
}

PortMapCancel SendSoapCommand(std::string controlUrl, std::string service, std::string action,
                              SoapArguments arguments, bool quick, PortMapLogSink log, SoapCompletion done) {
  assert(OnNetworkMainThread());
  return SendSoapQuery(std::move(controlUrl), std::move(service), std::move(action), std::move(arguments), quick,
                       std::move(log),
                       [done = std::move(done)](uint32_t upnpError, std::string description, uint32_t error,
                                                const std::string&) { done(upnpError, std::move(description), error); });
}

PortMapCancel SendSoapQuery(std::string controlUrl, std::string service, std::string action, SoapArguments arguments,
                            bool quick, PortMapLogSink log, SoapReplyCompletion done) {
  assert(OnNetworkMainThread());
  struct CommandState {
    CancelSlotPtr cell = MakeCancelSlot();
    uint32_t status = 0;
    uint64_t received = 0;
    bool over = false;
  };
  auto state = std::make_shared<CommandState>();
  std::string body = BuildSoapBody(service, action, arguments);
  log(1, [action, service] { return "sending " + action + " to service " + service; });
  log(1, [controlUrl, body] { return "sending POST command to " + controlUrl + "\r\n" + body; });

  const uint32_t seconds = quick ? 3 : 15;
  HttpRequestRoute route;
  route.connectTimeout = seconds;
  HttpRequestSpec spec;
  spec.method = "POST";
  spec.url = WithoutRequestParts(controlUrl);
  spec.headers.Set(Value(std::string("User-Agent")), Value(UpnpUserAgent()));
  spec.headers.Set(Value(std::string("Content-Type")), Value(std::string("text/xml; charset=UTF-8")));
  spec.headers.Set(Value(std::string("SOAPAction")),
                   Value("\"" + std::string(kUpnpServicePrefix) + service + "#" + action + "\""));
  spec.body = std::move(body);
  spec.timeoutSeconds = seconds;

  HttpExchangeCallables callables;
  callables.uploadProgress = [](uint64_t) {};
  callables.requestSent = [] {};
  callables.responseHead = [state, log](ResponseHead head) {
    state->status = head.status;
    const uint32_t status = head.status;
    log(1, [status] { return "got HTTP response code " + UIntToString(status); });
  };
  callables.bodyData = [state, log, done](std::string bytes, uint64_t) {
    if (state->over) return bytes;
    state->received += bytes.size();
    if (state->received > kSoapReplyLimit) {
      // Cancelling may destroy this callable: what follows uses copies.
      const auto live = state;
      const PortMapLogSink logCopy = log;
      const SoapReplyCompletion doneCopy = done;
      live->over = true;
      live->cell->Cancel();
      logCopy(0, [] { return std::string("HTTP reply overflow"); });
      doneCopy(0, std::string(), neterr::kUpnpCommandReplyOverflow, std::string());
    }
    return bytes;
  };
  callables.completion = [state, log, done](PropertyMap, std::string reply, NetErrorCode code) {
    state->cell->Clear();
    if (state->over) return;
    if (code != 0) {
      log(0, [code] { return "error sending command via HTTP: " + NetErrorText(code); });
      return done(0, std::string(), code, std::string());
    }
    log(1, [reply] { return "got reply:\r\n" + SanitizeControlChars(reply, LineBreaks::Keep, kKeepTabs); });
    SoapFault fault = ReadSoapFault(reply);
    uint32_t error = 0;
    if (fault.code != 0) {
      const uint32_t upnp = fault.code;
      const std::string description = fault.description;
      log(0, [upnp, description] { return "command failed with error " + UIntToString(upnp) + " " + description; });
    } else if (state->status != 200) {
      error = neterr::kUpnpBadCommandReply;
    }
    done(fault.code, std::move(fault.description), error, reply);
  };
  state->cell->Set(RunHttpRequest(std::move(route), std::move(spec), RouteNotifications::Quiet(), [] {},
                                  std::move(callables)));
  return CancelHandle(state->cell);
}

}  // namespace bh
