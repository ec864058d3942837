#include "services/dns/DnsServer.h"

#include <set>

#include "core/time/Clock.h"
#include "services/dns/DnsListeners.h"

namespace bh {

namespace {

bool HasPrefixNoCase(const std::string& spec, std::string_view lowerPrefix) {
  return spec.size() >= lowerPrefix.size() && FoldDnsName(spec.substr(0, lowerPrefix.size())) == lowerPrefix;
}

}  // namespace

DnsServer::DnsServer() : zone_(std::make_shared<const DnsZone>()), clock_([] { return UnixTimeNow(); }) {}

DnsServer::~DnsServer() { listeners_.clear(); }

void DnsServer::SetZone(DnsZoneBuild build) {
  zone_ = std::make_shared<const DnsZone>(std::move(build.zone));
  ApplyListenSpecs(build.listenSpecs);
}

std::string DnsServer::ProcessQuery(std::string_view request) {
  // The zone in hand stays alive for the call even if a rebuild replaces it.
  std::shared_ptr<const DnsZone> zone = zone_;
  return AnswerQuery(*zone, request, &meters_, clock_());
}

void DnsServer::ApplyListenSpecs(const std::vector<std::string>& specs) {
  std::set<std::string> wanted(specs.begin(), specs.end());
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    it = wanted.count(it->first) ? std::next(it) : listeners_.erase(it);
  }
  for (const std::string& spec : wanted) {
    if (listeners_.count(spec)) continue;
    bool udp = HasPrefixNoCase(spec, "udp:");
    if (!udp && !HasPrefixNoCase(spec, "tcp:")) continue;
    PackedAddress address = ParseAddress(std::string_view(spec).substr(4), port_);
    // A spec that names no address opens nothing.
    if (address.empty()) continue;
    std::unique_ptr<DnsListener> listener;
    if (udp) {
      listener = std::make_unique<DnsUdpListener>(*this, std::move(address));
    } else {
      listener = std::make_unique<DnsTcpListener>(*this, std::move(address));
    }
    DnsListener& added = *listeners_.emplace(spec, std::move(listener)).first->second;
    added.SetRunning(running_);
  }
}

void DnsServer::SetRunning(bool running) {
  running_ = running;
  for (auto& [spec, listener] : listeners_) listener->SetRunning(running);
}

DnsListener* DnsServer::FindListener(const std::string& spec) const {
  auto it = listeners_.find(spec);
  return it == listeners_.end() ? nullptr : it->second.get();
}

}  // namespace bh
