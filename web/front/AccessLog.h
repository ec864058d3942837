#pragma once
// The lines of a site's access log in the Common and Combined Log Formats.
// A line is started when the request arrives (client, time, request line,
// referer and user agent) and finished when the exchange ends (status and
// bytes sent). Values of query parameters that carry secrets (login and
// feed tokens) never reach the log.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/PropertyMap.h"
#include "files/path/ComponentPath.h"
#include "net/address/PackedAddress.h"

namespace bh {

struct HttpRequestHead;


enum AccessLogMode : int32_t { kAccessLogOff = 0, kAccessLogCommon = 1, kAccessLogCombined = 2 };

struct AccessLogConfig {
  int32_t mode = kAccessLogOff;
  ComponentPath path;  // empty when the log is off
};

// From the site's server settings: "log" ("common" or "combined", any
// case) and "log_file" (a file of its own, which alone turns the combined
// log on). The default file is 0_site/logs/http.txt below the site folder.
AccessLogConfig ConfigureAccessLog(const PropertyMap& serverSettings, const ComponentPath& sitePath);
ComponentPath DefaultAccessLogPath(const ComponentPath& sitePath);

// "%d/%b/%Y:%H:%M:%S +hhmm" in local time, English month names.
std::string FormatAccessLogTime(int64_t unixTime);

// The target with the values of secret-bearing query parameters replaced
// by "-".
std::string RedactSecretParameters(std::string_view target);

struct AccessLogLine {
  std::string prefix;  // up to the closing quote of the request line
  std::string suffix;  // empty, or the quoted referer and user agent
};

AccessLogLine StartAccessLogLine(int32_t mode, std::string_view user, const HttpRequestHead& head,
                                 const PackedAddress& client, int64_t unixTime);
// The whole line with its "\n", from the reply's status and body bytes
// sent (as the connection reports them).
std::string FinishAccessLogLine(const AccessLogLine& line, const Value& status, const Value& bytesSent);

}  // namespace bh
