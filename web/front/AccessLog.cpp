#include "web/front/AccessLog.h"

#include <time.h>

#include <cstdio>

#include "base/text/NumberText.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "core/app/CrashSlots.h"
#include "net/address/PackedAddress.h"
#include "net/http/HttpRequestHead.h"

namespace bh {

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Query parameters whose values are credentials: the login tokens between
// sites and the feed read-key challenge.
bool IsSecretParameter(std::string_view name) {
  const std::string lower = LowerAscii(name);
  return lower == "k" || lower == "rk" || lower == "plrk" || lower == "frkey" || lower == "key";
}

std::string HeaderOrDash(const HttpRequestHead& head, std::string_view name) {
  const auto value = head.Find(name);
  return value && !value->empty() ? std::string(*value) : std::string("-");
}

std::string NumberText(const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32: return UIntToString(value.AsUInt32());
    case ValueType::Int32: return IntToString(value.AsInt32());
    case ValueType::UInt64: return UInt64ToString(value.AsUInt64());
    case ValueType::Int64: return Int64ToString(value.AsInt64());
    default: return std::string();
  }
}

}  // namespace

ComponentPath DefaultAccessLogPath(const ComponentPath& sitePath) {
  ComponentPath path = sitePath;
  path.insert(path.end(), {"0_site", "logs", "http.txt"});
  return path;
}

AccessLogConfig ConfigureAccessLog(const PropertyMap& serverSettings, const ComponentPath& sitePath) {
  AccessLogConfig config;
  const std::string mode = LowerAscii(serverSettings.GetByName("log").GetString());
  config.mode = mode == "combined" ? kAccessLogCombined : mode == "common" ? kAccessLogCommon : kAccessLogOff;
  const std::string& file = serverSettings.GetByName("log_file").GetString();
  if (!file.empty()) {
    // Written with either separator in settings made on other systems.
    std::string slashed = file;
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    config.path = SplitPath(slashed);
    if (config.mode == kAccessLogOff) config.mode = kAccessLogCombined;
  } else if (config.mode != kAccessLogOff) {
    config.path = DefaultAccessLogPath(sitePath);
  }
  return config;
}

std::string FormatAccessLogTime(int64_t unixTime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(unixTime);
  struct tm local {};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 60, offset % 60);
  return text;
}

std::string RedactSecretParameters(std::string_view target) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, question + 1));
  std::string_view query = target.substr(question + 1);
  bool first = true;
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretParameter(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1);
      out += '-';
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

AccessLogLine StartAccessLogLine(int32_t mode, std::string_view user, const HttpRequestHead& head,
                                 const PackedAddress& client, int64_t unixTime) {
  const std::string target = head.path.empty() ? std::string("/") : RedactSecretParameters(head.path);
  // What a crash report tells about the request the process was busy with.
  CrashStrings[kLastRequestCrashSlot] = target;
  CrashNumbers[kLastRequestCrashSlot].store(static_cast<uint64_t>(unixTime), std::memory_order_relaxed);
  std::string requestLine = head.method + " " + target +
                            " HTTP/" + FormatDecimal(head.version / 100.0, 1, 5);
  requestLine = SanitizeControlChars(requestLine, LineBreaks::Replace, 4);
  for (char& c : requestLine) {
    if (c == '"') c = '_';
  }
  AccessLogLine line;
  line.prefix = AddressToString(client) + " - " + (user.empty() ? std::string("-") : std::string(user)) + " [" +
                FormatAccessLogTime(unixTime) + "] \"" + requestLine + "\"";
  if (mode == kAccessLogCombined) {
    line.suffix = " \"" + HeaderOrDash(head, "referer") + "\" \"" + HeaderOrDash(head, "user-agent") + "\"";
  }
  return line;
}

std::string FinishAccessLogLine(const AccessLogLine& line, const Value& status, const Value& bytesSent) {
  std::string statusText;
  if (status.Type() == ValueType::Double) {
    statusText = FormatDecimal(status.AsDouble(), 0, 5);
  } else if (status.Type() == ValueType::String) {
    statusText = status.GetString();
  } else {
    statusText = NumberText(status);
  }
  std::string bytes = NumberText(bytesSent);
  if (bytes.empty()) bytes = "0";
  return line.prefix + " " + statusText + " " + bytes + line.suffix + "\n";
}

}  // namespace bh
