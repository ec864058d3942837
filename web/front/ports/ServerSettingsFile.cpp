#include "web/front/ports/ServerSettingsFile.h"

#include <algorithm>

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "core/object/HashName.h"
#include "web/front/ports/PortKeys.h"

namespace bh::ports {

namespace {

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> CutListItems(std::string_view text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (true) {
    while (at < text.size() && IsBlankByte(text[at])) ++at;
    if (at >= text.size()) break;
    if (text[at] == ',') {
      items.emplace_back();
      ++at;
      continue;
    }
    const size_t start = at;
    if (text[at] == '"') {
      ++at;
      while (at < text.size() && text[at] != '"' && text[at] != '\n' && text[at] != '\r') ++at;
      items.emplace_back(text.substr(start, at - start));
      if (at < text.size()) ++at;
      continue;
    }
    while (at < text.size() && text[at] != ',' && !IsBlankByte(text[at]) && text[at] != '"') ++at;
    items.emplace_back(text.substr(start, at - start));
    if (at < text.size() && text[at] != '"') ++at;
  }
  return items;
}

std::vector<uint16_t> AcceptedPorts(std::string_view text) {
  std::vector<uint16_t> ports;
  for (const std::string& item : CutListItems(text)) {
    const uint32_t port = ParseUInt(item);
    if (port >= 1 && port <= 65535) ports.push_back(static_cast<uint16_t>(port));
  }
  return ports;
}

uint16_t MainPort(const std::vector<uint16_t>& ports, uint16_t preferred) {
  if (std::find(ports.begin(), ports.end(), preferred) != ports.end()) return preferred;
  return ports.empty() ? 0 : ports.front();
}

std::optional<uint32_t> ListenModeNumber(std::string_view code) {
  if (code == "4") return 0;
  if (code == "46") return 1;
  if (code == "64") return 2;
  if (code == "6") return 3;
  return std::nullopt;
}

std::optional<uint32_t> OutgoingCode(std::string_view code) {
  if (!ListenModeNumber(code)) return std::nullopt;
  return HashName(code);
}

bool ProxyFlagOn(const Value* value) {
  if (!value) return false;
  const std::string& text = value->GetString();
  return !text.empty() && text != "0";
}

bool PortMappingOn(const Value& value) {
  if (!value.IsTrue()) return false;
  if (value.Type() != ValueType::String) return true;
  const std::string& text = value.GetString();
  return text != "n" && text != "no" && text != "0";
}

std::string ProxyProtocolText(const PropertyMap& settings) {
  return LowerAscii(settings.GetByName("proxy_proto").GetString());
}

PropertyMap OutProxyMap(const PropertyMap& settings) {
  PropertyMap proxy;
  proxy.Set(Value(kProxyProtocol), Value(HashName(ProxyProtocolText(settings))));
  proxy.Set(Value(kProxyAddress), Value(settings.GetByName("proxy_address").GetString()));
  proxy.Set(Value(kProxyPort), Value(ParseUInt(settings.GetByName("proxy_port").GetString())));
  if (ProxyFlagOn(settings.FindByName("proxy_ssl"))) proxy.Set(Value(kProxySsl), Value(int32_t{1}));
  if (ProxyFlagOn(settings.FindByName("proxy_resolving"))) proxy.Set(Value(kProxyResolving), Value(int32_t{1}));
  proxy.Set(Value(kProxyLogin), settings.GetByName("proxy_login"));
  proxy.Set(Value(kProxyPassword), settings.GetByName("proxy_password"));
  return proxy;
}

std::string DecodeOnionKey(const PropertyMap& settings) {
  std::string key = Base32Decode(std::string_view(settings.GetByName("tor_hs_privkey").GetString()));
  if (!key.empty()) return key;
  std::string_view base64 = settings.GetByName("tor_hs_privkey_base64").GetString();
  while (!base64.empty() && base64.back() == '=') base64.remove_suffix(1);
  return Base64Decode(std::string_view(base64));
}

std::string OnionEntry(std::string_view publicKey, uint16_t port) {
  std::string entry(publicKey);
  entry.push_back(static_cast<char>(port >> 8));
  entry.push_back(static_cast<char>(port & 0xff));
  return entry;
}

}  // namespace bh::ports
