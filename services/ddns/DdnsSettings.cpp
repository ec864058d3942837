#include "services/ddns/DdnsSettings.h"

#include <algorithm>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "services/dns/DnsZone.h"

namespace bh {

namespace {

constexpr size_t kMaxCheckUrl = 1023;

uint32_t Interval(std::string_view value, uint32_t zeroValue, uint32_t low, uint32_t high) {
  uint32_t n = ParseUInt(value);
  return n == 0 ? zeroValue : std::clamp(n, low, high);
}

// Control characters out of a URL that is shown: CR and LF become "_", a
// tab four spaces, others "_".
std::string ShownUrl(std::string_view value) {
  std::string out;
  for (char c : value.substr(0, std::min(value.size(), kMaxCheckUrl))) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "    ";
    } else if (u < 0x20 || u == 0x7F) {
      out += '_';
    } else {
      out += c;
    }
  }
  return out;
}

void AddUrl(DdnsSettings& settings, const std::string& host, std::string_view url, DdnsFamily family) {
  DdnsUpdateUrl entry{host, std::string(url), family};
  for (DdnsUpdateUrl& known : settings.updateUrls) {
    if (known.url == entry.url && known.family == family) {
      known.host = host;
      return;
    }
  }
  settings.updateUrls.push_back(std::move(entry));
}

}  // namespace

void ParseDdnsFile(DdnsSettings& settings, std::string_view text, const std::string& host, int64_t ipMode) {
  const bool v4 = ipMode <= 2;
  const bool v6 = ipMode != 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) {
      start = text.size() + 1;
    } else {
      start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    line = TrimBlankBytes(line);
    size_t colon = line.find(':');
    std::string key = FoldDnsName(TrimBlankBytes(line.substr(0, colon)));
    std::string_view value = colon == std::string_view::npos ? std::string_view() : TrimBlankBytes(line.substr(colon + 1));
    if (key == "update_min_interval") {
      settings.updateMinInterval = Interval(value, 240, 90, 86400);
    } else if (key == "update_max_interval") {
      settings.updateMaxInterval = Interval(value, 1800, 120, 86400);
    } else if (key == "ip_check_interval") {
      settings.ipCheckInterval = Interval(value, 120, 30, 10800);
    } else if (key == "update_url" || key == "update_url_46" || key == "update_url_64") {
      if (v4) AddUrl(settings, host, value, DdnsFamily::V4);
      if (v6) AddUrl(settings, host, value, DdnsFamily::V6);
    } else if (key == "update_url_4") {
      if (v4) AddUrl(settings, host, value, DdnsFamily::V4);
    } else if (key == "update_url_6") {
      if (v6) AddUrl(settings, host, value, DdnsFamily::V6);
    } else if (key == "ip_check_url" || key == "ip_check_url_46" || key == "ip_check_url_64") {
      // The first URL read for a family wins.
      if (settings.checkUrl4.empty()) settings.checkUrl4 = ShownUrl(value);
      if (settings.checkUrl6.empty()) settings.checkUrl6 = ShownUrl(value);
    } else if (key == "ip_check_url_4") {
      if (v4 && settings.checkUrl4.empty()) settings.checkUrl4 = ShownUrl(value);
    } else if (key == "ip_check_url_6") {
      if (v6 && settings.checkUrl6.empty()) settings.checkUrl6 = ShownUrl(value);
    }
  }
}

}  // namespace bh
