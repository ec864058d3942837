#include "services/ddns/DdnsReplies.h"

#include <algorithm>

#include "services/dns/DnsZone.h"
#include "base/text/TextCutting.h"

namespace bh {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Sanitized(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "    ";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += '_';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

PackedAddress ParseCheckReply(std::string_view body, DdnsFamily family) {
  PackedAddress address = ParseAddress(TrimBlankBytes(body), 1);
  bool rightFamily = family == DdnsFamily::V4 ? IsPackedIpv4(address) : IsPackedIpv6(address);
  if (!rightFamily || !IsPublicAddress(address) || !IsUsableAddress(address)) return {};
  return address;
}

DdnsUpdateOutcome ClassifyUpdateReply(uint32_t status, std::string_view body) {
  std::string_view line = body.substr(0, std::min(body.find_first_of("\r\n"), body.size()));
  line = TrimBlankBytes(line.substr(0, std::min<size_t>(line.size(), 200)));
  if (status < 200 || status > 299) {
    return {"bad http response code " + std::to_string(status) + " - " + Sanitized(line), false};
  }
  std::string lower = FoldDnsName(line);
  size_t wordEnd = 0;
  while (wordEnd < lower.size() && static_cast<unsigned char>(lower[wordEnd]) > 0x20) ++wordEnd;
  std::string_view word = std::string_view(lower).substr(0, wordEnd);
  if (word == "good" || StartsWith(word, "noc") || lower.find("not change") != std::string::npos ||
      lower.find("no change") != std::string::npos) {
    return {};
  }
  if (word == "nohost") return {"host does not exist", true};
  if (word == "badauth") return {"invalid username / password", true};
  if (word == "badagent") return {"client agent disabled", true};
  if (StartsWith(word, "bad") || StartsWith(word, "no") || StartsWith(word, "ko") || StartsWith(word, "err")) {
    return {"server error: " + Sanitized(line.substr(0, std::min<size_t>(line.size(), 64))), false};
  }
  return {};
}

uint32_t DdnsRetryWait(uint32_t failures) {
  if (failures <= 2) return 60;
  if (failures <= 6) return 180;
  if (failures <= 9) return 300;
  if (failures <= 17) return 600;
  return 1200;
}

std::string LogSafeUrl(std::string_view url) {
  size_t schemeEnd = url.find("://");
  size_t hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string_view authority = url.substr(hostStart, hostEnd == std::string_view::npos ? url.npos : hostEnd - hostStart);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string shown = Sanitized(url.substr(0, hostStart)) + Sanitized(authority);
  if (hostEnd != std::string_view::npos && hostEnd + 1 < url.size()) shown += "/...";
  return shown;
}

}  // namespace bh
