#pragma once
// Reading the values of server.txt: list items, ports, IP mode codes, the
// proxy and port-mapping switches and the out-proxy map. Values arrive as
// the name:value parser leaves them (trimmed texts). Nothing here fails: a
// value that is not accepted falls back or is skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"

namespace bh::ports {

// The items of a "listen" or port list: cut at commas and blanks; a comma
// after a blank gives an empty item; a double quote starts an item that runs
// to the next quote or line end (the opening quote stays in the item).
std::vector<std::string> CutListItems(std::string_view text);
// The items that read as ports 1..65535, in order.
std::vector<uint16_t> AcceptedPorts(std::string_view text);
// `preferred` when it is among the ports, else the first, else 0.
uint16_t MainPort(const std::vector<uint16_t>& ports, uint16_t preferred);

// The mode number of a listening code: "4" 0, "46" 1, "64" 2, "6" 3; none
// for any other text.
std::optional<uint32_t> ListenModeNumber(std::string_view code);
// The HashName of an outgoing code when it is one of the four codes.
std::optional<uint32_t> OutgoingCode(std::string_view code);

// "proxy_ssl" and "proxy_resolving": present, not empty and not "0".
bool ProxyFlagOn(const Value* value);
// "upnp": truthy and, being a text, none of "n", "no" and "0".
bool PortMappingOn(const Value& value);

// The "proxy_proto" text folded to lower case.
std::string ProxyProtocolText(const PropertyMap& settings);
// The out-proxy map of a settings map whose "proxy_proto" is not empty.
PropertyMap OutProxyMap(const PropertyMap& settings);

// The onion-service key of a settings map: "tor_hs_privkey" in base 32, or
// else "tor_hs_privkey_base64" without its trailing "="; empty when neither
// gives bytes. The bytes are returned as decoded, whatever their length.
std::string DecodeOnionKey(const PropertyMap& settings);

// A listen entry of an onion service: the public key and the port.
std::string OnionEntry(std::string_view publicKey, uint16_t port);

}  // namespace bh::ports
