#pragma once
// Finds, for one gateway, a UPnP service that maps ports: SSDP M-SEARCH
// requests 400 ms apart (to the gateway and to the multicast group), each
// answer checked, the device description of an acceptable answer fetched
// and its WAN service chosen. The discovery ends once, through its result:
// the service's control address, the local address that reached the
// device and the chosen service name, or empty texts and an error.
//
// What the gateway says is outside input: an answer is taken up only when
// its location names the gateway's own address, and the control address
// found in the description must name the address the answer came from, so
// a reply cannot send the requests that follow anywhere else. Answers
// wait in a bounded queue; a description is read up to 999,999 bytes.
//
// Main thread only. The cancel handle destroys the discovery at once (no
// result follows); after the result it does nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/portmap/PortMapCommon.h"

namespace bh {

using UpnpDiscoveryResult = std::function<void(std::string controlUrl, PackedAddress localAddress,
                                               std::string service, uint32_t error)>;

PortMapCancel StartUpnpDiscovery(const PackedAddress& gateway, PortMapLogSink log, UpnpDiscoveryResult result);

inline constexpr uint64_t kUpnpSearchIntervalNs = 400'000'000;
inline constexpr uint64_t kUpnpDescriptionLimit = 999'999;
// Answers waiting to be handled; later ones are dropped until there is room.
inline constexpr size_t kUpnpReplyQueueLimit = 64;

// "10.0.0.1:1900" or "[fe80::1]:1900" to a packed address; empty unless
// the address parses and the port is 1 to 65535.
PackedAddress ParseEndpoint(std::string_view text);
// The part of `text` before the first `separator`, leaving the rest in
// `text`; empty (and `text` unchanged) when the separator is absent.
std::string SplitAtFirst(std::string& text, std::string_view separator);

// The M-SEARCH datagram for a search target without its URN prefix.
std::string BuildSsdpSearch(const PackedAddress& host, std::string_view target);

// The search targets filed for a gateway (by its length), with their
// wanted service names, in filing order.
struct UpnpSearchTarget {
  std::string target;
  std::vector<std::string> wanted;
};
std::vector<UpnpSearchTarget> UpnpSearchTargets(const PackedAddress& gateway);

// The verdict on one SSDP answer for `gateway`: either the location to
// fetch with the wanted names of the matched target, or the rejection
// line.
struct SsdpAnswerCheck {
  std::string location;
  std::vector<std::string> wanted;
  std::string rejection;  // empty when accepted
};
SsdpAnswerCheck CheckSsdpAnswer(std::string_view datagram, const PackedAddress& gateway,
                                const std::map<std::string, std::vector<std::string>>& targets);

// The verdict on a device description fetched from `location` after an
// answer from `sender`: the absolute control address and the chosen
// service, or the rejection line.
struct UpnpServiceChoice {
  std::string controlUrl;
  std::string service;
  std::string rejection;  // empty when accepted
};
UpnpServiceChoice ChooseUpnpService(std::string_view description, std::string_view location,
                                    const std::vector<std::string>& wanted, const PackedAddress& sender);

}  // namespace bh
