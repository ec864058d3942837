// The site front's computed properties: its flags, the listening summary,
// the all-is-well flag and the two status texts.
#include <optional>

#include "base/text/BaseEncoding.h"
#include "base/time/DateFormat.h"
#include "base/time/Duration.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "crypto/Certificate.h"
#include "web/access/UserLevels.h"
#include "web/front/FrontKeys.h"
#include "web/front/SiteFront.h"

namespace bh {

namespace {

using namespace front;

constexpr uint32_t kReady = 0x1046f5dau;
constexpr uint32_t kNotLoading = 0xf237f653u;
constexpr uint32_t kPortsStatus = 0xf280c080u;
constexpr uint32_t kAllIsWell = 0x8d2e83c8u;
constexpr uint32_t kStatus = 0x1c8a8d49u;
constexpr uint32_t kShortStatus = 0xbfe70fbcu;
constexpr uint32_t kListenEntries = 0xbea4eaadu;
constexpr uint32_t kHttpPort = 0x401aa089u;
constexpr uint32_t kIpMode = 0x04f51203u;
constexpr uint32_t kMsgDdnsTakesPart = 0xa18ac6edu;
constexpr size_t kOnionEntrySize = 34;

int64_t TimeOf(const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32: return value.AsUInt32();
    case ValueType::Int32: return value.AsInt32();
    case ValueType::UInt64: return static_cast<int64_t>(value.AsUInt64());
    case ValueType::Int64: return value.AsInt64();
    default: return 0;
  }
}

std::string DateTimeText(int64_t time) {
  return FormatLocalDateTime(static_cast<uint64_t>(time), Seconds::Show, LeadingZero::Keep);
}

struct Probe {
  enum class Kind { Missing, Failed, Listening, Quiet } kind = Kind::Missing;
  std::string error;
  Value status;
};

Probe ProbeEntry(const std::string& entry) {
  Probe probe;
  ObjRef<IObj> ports = GetPortsService();
  IObj* listener = FindChildByValue(CastTo<IChildList>(ports.Get()), Value(entry), Value(HashName("entry")));
  auto* props = CastTo<IProp>(listener);
  if (!props) return probe;
  const Value error = props->Get(Value(HashName("error")));
  if (error.IsTrue()) {
    probe.kind = Probe::Kind::Failed;
    probe.error = error.GetString();
    return probe;
  }
  probe.status = props->Get(Value(HashName("status")));
  probe.kind = probe.status.IsTrue() ? Probe::Kind::Listening : Probe::Kind::Quiet;
  return probe;
}

// The family's DDNS address check error text, when the site takes part.
std::optional<std::string> DdnsCheckError(bool ipv6, const std::string& siteName) {
  ObjRef<IObj> ddns = GetDdnsService();
  auto* props = CastTo<IProp>(ddns.Get());
  if (!props) return std::nullopt;
  const Value check = props->Get(Value(HashName(ipv6 ? "check6" : "check4")));
  const std::string& error = check.GetMap().GetByName("last_error").GetString();
  if (error.empty()) return std::nullopt;
  auto* msg = CastTo<IMsg>(ddns.Get());
  if (!msg || !msg->Handle(Value(kMsgDdnsTakesPart), Value(siteName)).IsTrue()) return std::nullopt;
  return std::string(ipv6 ? "DDNS IPv6 Check Error: " : "DDNS IPv4 Check Error: ") + error + " @ " +
         DateTimeText(TimeOf(check.GetMap().GetByName("last_error_time")));
}

}  // namespace

std::string ListenEntryText(std::string_view entry) {
  if (entry.size() < 2) return std::string();
  const uint32_t port = (static_cast<uint8_t>(entry[entry.size() - 2]) << 8) | static_cast<uint8_t>(entry.back());
  std::string address;
  if (entry.size() == kOnionEntrySize) {
    address = Base32Encode(entry.substr(0, 32));
  } else if (entry.size() == 6 || entry.size() == 18) {
    address = AddressToString(PackedAddress(entry));
    if (entry.size() == 18) address = "[" + address + "]";
  }
  if (address.empty()) return std::string();
  return address + ":" + std::to_string(port);
}

Value SiteFront::Get(const Value& key) {
  if (key.IsInteger()) {
    switch (LevelNumberOf(key)) {
      case kPortsStatus: return Value(PortsStatusText());
      case kAllIsWell: return Value(AllIsWell());
      case kStatus: return StatusText(false);
      case kShortStatus: return StatusText(true);
      case kSslRedir: return Value(int32_t{sslRedir_});
      case kNotLoading: return Value(int32_t{notLoading_});
      case kReady: return Value(int32_t{ready_});
      default: break;
    }
  }
  return ContainerObjectBase::Get(key);
}

std::string SiteFront::PortsStatusText() {
  const Value entries = Get(Value(kListenEntries));
  const uint32_t http = LevelNumberOf(Get(Value(kHttpPort)));
  const uint32_t https = LevelNumberOf(Get(Value(kHttpsPort)));
  if (entries.GetStringList().empty() || (http == 0 && https == 0)) {
    return "No Ports Available For Incoming Connections";
  }
  std::string list;
  for (const std::string& entry : entries.GetStringList()) list += " " + ListenEntryText(entry);
  if (https == 0) return "Listening For HTTP Connections On" + list;
  if (http == 0) return "Listening For HTTPS Connections On" + list;
  return "Listening For Connections On" + list;
}

int32_t SiteFront::AllIsWell() {
  const int32_t running = Get(Value(kRunning)).IsTrue() ? 1 : 0;
  const Value entries = Get(Value(kListenEntries));
  const uint32_t http = LevelNumberOf(Get(Value(kHttpPort)));
  const uint32_t https = LevelNumberOf(Get(Value(kHttpsPort)));
  if (entries.GetStringList().empty() || (http == 0 && https == 0)) return running;
  std::vector<std::string> probes;
  for (const std::string& entry : entries.GetStringList()) {
    for (uint32_t port : {http, https}) {
      if (port == 0) continue;
      std::string copy = entry;
      if (copy.size() > 1) {
        copy[copy.size() - 2] = static_cast<char>(port >> 8);
        copy[copy.size() - 1] = static_cast<char>(port);
      }
      probes.push_back(std::move(copy));
    }
  }
  const bool ipv6 = LevelNumberOf(Get(Value(kIpMode))) >= 2;
  const size_t familySize = ipv6 ? 18 : 6;
  for (size_t size : {familySize, kOnionEntrySize}) {
    if (size == kOnionEntrySize && DdnsCheckError(ipv6, Get(Value(HashName("name"))).GetString())) return 0;
    for (const std::string& probe : probes) {
      if (probe.size() != size) continue;
      const Probe result = ProbeEntry(probe);
      if (result.kind == Probe::Kind::Missing) return running;
      if (result.kind == Probe::Kind::Failed) return 0;
      if (result.kind == Probe::Kind::Listening) return 1;
    }
  }
  return 0;
}

Value SiteFront::StatusText(bool shortForm) {
  const bool running = Get(Value(kRunning)).IsTrue();
  const std::string waiting = running ? "Waiting For Open Port" : "";
  const Value entries = Get(Value(kListenEntries));
  const uint32_t http = LevelNumberOf(Get(Value(kHttpPort)));
  const uint32_t https = LevelNumberOf(Get(Value(kHttpsPort)));
  if (entries.GetStringList().empty() || (http == 0 && https == 0)) return Value(waiting);
  const bool ipv6 = LevelNumberOf(Get(Value(kIpMode))) >= 2;
  const std::string name = Get(Value(HashName("name"))).GetString();
  for (size_t size : {size_t{ipv6 ? 18u : 6u}, kOnionEntrySize}) {
    if (size == kOnionEntrySize) {
      if (auto error = DdnsCheckError(ipv6, name)) return Value(*error);
    }
    for (const std::string& entry : entries.GetStringList()) {
      if (entry.size() != size) continue;
      const Probe probe = ProbeEntry(entry);
      if (probe.kind == Probe::Kind::Missing) return Value(waiting);
      if (probe.kind == Probe::Kind::Failed) {
        return Value("Incoming Port Error: " + ListenEntryText(entry) + " - " + probe.error);
      }
      if (probe.kind == Probe::Kind::Listening) return probe.status;
    }
  }
  const PropertyMap& ddns = GetRef(Value(ipv6 ? kDdnsStatus6 : kDdnsStatus4)).GetMap();
  if (const std::string& error = ddns.GetByName("last_error").GetString(); !error.empty()) {
    return Value("DDNS Update Error: " + error + " @ " + DateTimeText(TimeOf(ddns.GetByName("last_error_time"))));
  }
  const int64_t now = static_cast<int64_t>(UnixTimeNow());
  const uint32_t elapsedMs =
      static_cast<uint32_t>(MonotonicMilliseconds()) - static_cast<uint32_t>(TimeOf(Get(Value(kReadySince))));
  if (shortForm) {
    const int64_t changed = TimeOf(ddns.GetByName("last_change_ok_time"));
    if (ready_ && changed != 0 && elapsedMs > 30000 && now - changed <= 209) {
      return Value(running ? "DDNS Propagating (" + FormatDuration(static_cast<uint64_t>(changed + 211 - now), 0) + ")"
                           : std::string());
    }
    if (!running) return Value();
    if (!ready_) return Value("Initializing...");
    if (elapsedMs <= 30000) return Value("Initializing (" + FormatDuration(31 - elapsedMs / 1000, 0) + ")");
    if (!notLoading_) return Value("Initializing...");
    return Value();
  }
  const PropertyMap& acme = GetRef(Value(kAcmeStatus)).GetMap();
  if (const std::string& error = acme.GetByName("last_error").GetString(); !error.empty()) {
    return Value("ACME Update Error: " + error + " @ " + DateTimeText(TimeOf(acme.GetByName("last_attempt"))));
  }
  const CertificateInfo cert = ParseCertificate(GetRef(Value(kCurrentCertPem)).GetString());
  if (cert.subject.empty()) return Value();
  const Value siteName = Get(Value(HashName("name")));
  if (siteName.Type() != ValueType::String || siteName.GetString() != cert.subject) {
    return Value("SSL Cert Error: host name mismatch");
  }
  if (now + 60 < cert.notBefore) return Value("SSL Cert Error: not yet valid");
  if (now > cert.notAfter) return Value("SSL Cert Error: expired");
  return Value();
}

}  // namespace bh
