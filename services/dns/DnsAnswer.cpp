#include "services/dns/DnsAnswer.h"

#include <functional>
#include <set>
#include <vector>

#include "base/text/NumberText.h"
#include "base/time/DateFormat.h"
#include "net/address/PackedAddress.h"
#include "services/dns/DnsZone.h"

namespace bh {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMinRequestSize = 18;
constexpr size_t kMaxQuestions = 64;
constexpr size_t kMaxLabel = 63;
constexpr size_t kPointerLimit = 16384;
constexpr uint16_t kClassIn = 1;
constexpr uint16_t kClassAny = 255;
constexpr uint8_t kRcodeNameError = 3;

uint16_t Read16(std::string_view bytes, size_t offset) noexcept {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]));
}

void Append16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

void Append32(std::string& out, uint32_t value) {
  Append16(out, value >> 16);
  Append16(out, value & 0xFFFF);
}

void Put16(std::string& out, size_t offset, uint32_t value) {
  out[offset] = static_cast<char>((value >> 8) & 0xFF);
  out[offset + 1] = static_cast<char>(value & 0xFF);
}

// RDATA is produced while writing, because names inside it are compressed
// against the reply as it stands at that point.
using RdataProducer = std::function<std::string(std::string_view reply)>;

struct DnsRecord {
  std::string owner;
  uint32_t type = 0;
  uint32_t dnsClass = kClassIn;
  uint32_t ttl = 0;
  RdataProducer rdata;
};

void WriteDnsRecord(std::string& reply, const DnsRecord& record, bool question) {
  reply += EncodeDnsName(record.owner, reply);
  Append16(reply, record.type);
  Append16(reply, record.dnsClass);
  if (question) return;
  Append32(reply, record.ttl);
  std::string rdata = record.rdata ? record.rdata(reply) : std::string();
  Append16(reply, static_cast<uint32_t>(rdata.size()));
  reply += rdata;
}

bool RecordsEqual(const DnsRecord& a, const DnsRecord& b) {
  if (a.owner != b.owner || a.type != b.type || a.dnsClass != b.dnsClass) return false;
  std::string ra = a.rdata ? a.rdata({}) : std::string();
  std::string rb = b.rdata ? b.rdata({}) : std::string();
  return ra == rb;
}

RdataProducer FixedRdata(std::string bytes) {
  return [bytes = std::move(bytes)](std::string_view) { return bytes; };
}

RdataProducer NameRdata(std::string name) {
  return [name = std::move(name)](std::string_view reply) { return EncodeDnsName(name, reply); };
}

// The address record a value text gives, if it is an address of the kind.
bool AddressRecord(const std::string& owner, const std::string& value, uint32_t ttl, uint16_t wantType,
                   DnsRecord& record) {
  PackedAddress packed = ParseAddress(value, 0);
  uint16_t type = IsPackedIpv4(packed) ? kDnsTypeA : IsPackedIpv6(packed) ? kDnsTypeAaaa : 0;
  if (type == 0 || (wantType != 0 && wantType != type)) return false;
  record = DnsRecord{owner, type, kClassIn, ttl, FixedRdata(packed.substr(0, packed.size() - 2))};
  return true;
}

bool IsNameServerEntry(const std::string& value) noexcept { return !value.empty() && value[0] == '>'; }

std::string FirstNameServer(const DnsZone& zone, std::string_view name) {
  if (const DnsNameRecord* record = zone.FindName(name)) {
    for (const std::string& value : record->values) {
      if (IsNameServerEntry(value)) return FoldDnsName(std::string_view(value).substr(1));
    }
  }
  return {};
}

DnsRecord SoaRecord(const DnsZone& zone, const std::string& name, const DnsSoaRecord& soa, uint64_t now) {
  std::string nameServer = FirstNameServer(zone, name);
  return DnsRecord{name, kDnsTypeSoa, kClassIn, soa.ttl,
                   [text = soa.text, name, nameServer, now](std::string_view reply) {
                     return BuildSoaRdata(reply, text, name, nameServer, now);
                   }};
}

struct Question {
  std::string name;
  uint16_t type = 0;
  uint16_t dnsClass = 0;
};

// The first question, or false when the request gets no reply. Pointers
// (length bytes of 0xC0 and up) are refused with every length above 63.
bool ReadQuestion(std::string_view request, Question& question) {
  size_t offset = kHeaderSize;
  bool first = true;
  for (;;) {
    if (offset >= request.size()) return false;
    size_t length = static_cast<uint8_t>(request[offset]);
    if (length > kMaxLabel) return false;
    if (request.size() - offset - 1 < length + 4) return false;
    ++offset;
    if (length == 0) break;
    if (!first) question.name.push_back('.');
    question.name.append(request.substr(offset, length));
    offset += length;
    first = false;
  }
  question.type = Read16(request, offset);
  question.dnsClass = Read16(request, offset + 2);
  return true;
}

// Skips one name of a reply that this server wrote; false when it overruns.
bool SkipName(std::string_view message, size_t& offset) {
  while (offset < message.size()) {
    uint8_t length = static_cast<uint8_t>(message[offset]);
    if (length == 0) {
      ++offset;
      return true;
    }
    if (length >= 0xC0) {
      offset += 2;
      return offset <= message.size();
    }
    offset += 1 + length;
  }
  return false;
}

}  // namespace

std::string EncodeDnsName(std::string_view name, std::string_view reply) {
  std::string wire;
  std::vector<size_t> labelStarts;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    size_t end = dot == std::string_view::npos ? name.size() : dot;
    size_t length = end - start;
    if (length > kMaxLabel) return {};
    // An empty piece (a doubled dot) is written as a zero-length label, as
    // splitting at every dot gives it; only the trailing dot adds nothing.
    labelStarts.push_back(wire.size());
    wire.push_back(static_cast<char>(length));
    wire.append(name.substr(start, length));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  wire.push_back('\0');
  if (wire.size() == 1) return wire;
  for (size_t labelStart : labelStarts) {
    std::string_view candidate = std::string_view(wire).substr(labelStart);
    if (candidate.size() <= 1) break;
    size_t found = reply.find(candidate);
    if (found != std::string_view::npos && found < kPointerLimit) {
      std::string result = wire.substr(0, labelStart);
      result.push_back(static_cast<char>(0xC0 | (found >> 8)));
      result.push_back(static_cast<char>(found & 0xFF));
      return result;
    }
  }
  return wire;
}

std::string DecodeDnsName(std::string_view wire) {
  std::string name;
  size_t offset = 0;
  bool first = true;
  while (offset < wire.size()) {
    size_t length = static_cast<uint8_t>(wire[offset]);
    if (length == 0) break;
    if (length > kMaxLabel || wire.size() - offset - 1 < length) return {};
    if (!first) name.push_back('.');
    name.append(wire.substr(offset + 1, length));
    offset += 1 + length;
    first = false;
  }
  return name;
}

std::string BuildSoaRdata(std::string_view reply, std::string_view soaText, std::string_view zoneName,
                          std::string_view firstNameServer, uint64_t now) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < soaText.size()) {
    while (i < soaText.size() && static_cast<unsigned char>(soaText[i]) <= 0x20) ++i;
    size_t start = i;
    while (i < soaText.size() && static_cast<unsigned char>(soaText[i]) > 0x20) ++i;
    if (i > start) tokens.push_back(soaText.substr(start, i - start));
  }
  // "auto" alone means every field takes its default.
  if (tokens.size() == 1 && FoldDnsName(tokens[0]) == "auto") tokens.clear();
  auto token = [&](size_t index) { return index < tokens.size() ? tokens[index] : std::string_view(); };
  auto number = [&](size_t index, uint32_t fallback) {
    uint32_t value = static_cast<uint32_t>(ParseUInt64(token(index)));
    return value == 0 ? fallback : value;
  };
  std::string mname(token(0));
  if (mname.empty()) mname = firstNameServer.empty() ? "ns." + std::string(zoneName) : std::string(firstNameServer);
  std::string rname(token(1));
  if (rname.empty()) rname = "domain." + std::string(zoneName);
  uint32_t serial = static_cast<uint32_t>(ParseUInt64(token(2)));
  if (serial == 0) {
    // A date serial, year, month from 0, day and half-day: it only grows.
    CalendarTime local = BreakDownLocalTime(now);
    serial = static_cast<uint32_t>((local.year + 1900) * 1000000 + local.month * 10000 + local.day * 100 +
                                   local.hour / 12);
  }
  // Both names compress against the reply before the RDATA only: RDLENGTH
  // goes in front of the RDATA later, so offsets inside it are not known.
  std::string rdata = EncodeDnsName(mname, reply);
  rdata += EncodeDnsName(rname, reply);
  Append32(rdata, serial);
  Append32(rdata, number(3, 10800));
  Append32(rdata, number(4, 900));
  Append32(rdata, number(5, 86400));
  Append32(rdata, number(6, 30));
  return rdata;
}

std::string AnswerQuery(const DnsZone& zone, std::string_view request, DnsQueryMeters* meters, uint64_t now) {
  if (request.size() < kMinRequestSize) return {};
  uint8_t flags = static_cast<uint8_t>(request[2]);
  if ((flags & 0x80) || (flags & 0x78) || (flags & 0x02)) return {};
  uint16_t questions = Read16(request, 4);
  if (questions == 0 || questions > kMaxQuestions) return {};
  if (Read16(request, 6) != 0 || Read16(request, 8) != 0) return {};
  Question question;
  if (!ReadQuestion(request, question)) return {};

  std::string reply(kHeaderSize, '\0');
  reply[0] = request[0];
  reply[1] = request[1];
  reply[2] = static_cast<char>(0x84 | (flags & 0x01));
  if (question.dnsClass != kClassIn && question.dnsClass != kClassAny) return reply;

  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authority;
  std::vector<DnsRecord> additional;
  std::string name = FoldDnsName(question.name);
  const DnsNameRecord* nameRecord = zone.FindName(name);
  const DnsSoaRecord* soaRecord = zone.FindSoa(name);
  auto count = [&](DnsMeter meter) {
    if (meters) meters->Add(meter);
  };

  bool zoneType = true;
  switch (question.type) {
    case kDnsTypeA:
    case kDnsTypeAaaa:
      count(question.type == kDnsTypeA ? DnsMeter::A : DnsMeter::Aaaa);
      if (nameRecord) {
        for (const std::string& value : nameRecord->values) {
          DnsRecord record;
          if (AddressRecord(name, value, nameRecord->ttl, question.type, record)) answers.push_back(std::move(record));
        }
      }
      break;
    case kDnsTypeNs:
      count(DnsMeter::Ns);
      if (nameRecord) {
        for (const std::string& value : nameRecord->values) {
          if (!IsNameServerEntry(value)) continue;
          answers.push_back(DnsRecord{name, kDnsTypeNs, kClassIn, nameRecord->ttl, NameRdata(value.substr(1))});
        }
      }
      break;
    case kDnsTypeSoa:
      count(DnsMeter::Soa);
      if (soaRecord) answers.push_back(SoaRecord(zone, name, *soaRecord, now));
      break;
    default:
      count(DnsMeter::Other);
      zoneType = false;
      break;
  }

  uint8_t rcode = 0;
  if (zoneType) {
    if (!nameRecord && !soaRecord) rcode = kRcodeNameError;
    // The nearest enclosing name-server set, or, for an empty answer, the
    // nearest zone's SOA.
    std::string current = name;
    while (!current.empty()) {
      if (answers.empty()) {
        if (const DnsSoaRecord* soa = zone.FindSoa(current)) {
          authority.push_back(SoaRecord(zone, current, *soa, now));
          break;
        }
      }
      bool added = false;
      if (const DnsNameRecord* record = zone.FindName(current)) {
        for (const std::string& value : record->values) {
          if (!IsNameServerEntry(value)) continue;
          authority.push_back(
              DnsRecord{current, kDnsTypeNs, kClassIn, record->ttl, NameRdata(FoldDnsName(value.substr(1)))});
          added = true;
        }
      }
      if (added) break;
      size_t dot = current.find('.');
      current = dot == std::string::npos ? std::string() : current.substr(dot + 1);
    }
    std::erase_if(authority, [&](const DnsRecord& record) {
      for (const DnsRecord& answer : answers) {
        if (RecordsEqual(record, answer)) return true;
      }
      return false;
    });
    std::set<std::string> servers;
    for (const auto* list : {&answers, &authority}) {
      for (const DnsRecord& record : *list) {
        if (record.type == kDnsTypeNs) servers.insert(DecodeDnsName(record.rdata({})));
      }
    }
    for (const std::string& server : servers) {
      const DnsNameRecord* record = zone.FindName(server);
      if (!record) continue;
      for (const std::string& value : record->values) {
        DnsRecord address;
        if (AddressRecord(server, value, record->ttl, 0, address)) additional.push_back(std::move(address));
      }
    }
  }

  reply[3] = static_cast<char>(rcode);
  Put16(reply, 4, 1);
  Put16(reply, 6, static_cast<uint32_t>(answers.size()));
  Put16(reply, 8, static_cast<uint32_t>(authority.size()));
  Put16(reply, 10, static_cast<uint32_t>(additional.size()));
  WriteDnsRecord(reply, DnsRecord{question.name, question.type, question.dnsClass, 0, {}}, true);
  for (const auto* list : {&answers, &authority, &additional}) {
    for (const DnsRecord& record : *list) WriteDnsRecord(reply, record, false);
  }
  return reply;
}

std::string TruncateDnsReply(std::string_view reply, size_t limit) {
  if (reply.size() <= limit || reply.size() < kHeaderSize) return std::string(reply);
  // Walk the sections and keep whole entries only.
  size_t counts[4] = {Read16(reply, 4), Read16(reply, 6), Read16(reply, 8), Read16(reply, 10)};
  size_t kept[4] = {0, 0, 0, 0};
  size_t offset = kHeaderSize;
  size_t cut = kHeaderSize;
  bool full = false;
  for (size_t section = 0; section < 4 && !full; ++section) {
    for (size_t i = 0; i < counts[section]; ++i) {
      size_t end = offset;
      if (!SkipName(reply, end)) {
        full = true;
        break;
      }
      end += 4;
      if (section > 0) {
        end += 4;
        if (end + 2 > reply.size()) {
          full = true;
          break;
        }
        end += 2 + Read16(reply, end);
      }
      if (end > reply.size() || end > limit) {
        full = true;
        break;
      }
      offset = end;
      cut = end;
      ++kept[section];
    }
  }
  std::string out(reply.substr(0, cut));
  out[2] = static_cast<char>(out[2] | 0x02);
  // A question that did not fit leaves the bare header.
  if (kept[0] < counts[0]) {
    out.resize(kHeaderSize);
    for (size_t& k : kept) k = 0;
  }
  for (size_t section = 0; section < 4; ++section) Put16(out, 4 + 2 * section, static_cast<uint32_t>(kept[section]));
  return out;
}

}  // namespace bh
