#include "services/dns/DnsAnswer.h"

#include <gtest/gtest.h>

#include "base/time/DateFormat.h"
#include "net/address/PackedAddress.h"
#include "services/dns/DnsZone.h"

namespace bh {
namespace {

constexpr uint64_t kNow = 1790000000;  // a fixed clock for date serials

std::string WireName(std::string_view name) {
  std::string wire;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    size_t end = dot == std::string_view::npos ? name.size() : dot;
    wire.push_back(static_cast<char>(end - start));
    wire.append(name.substr(start, end - start));
    start = end + 1;
  }
  wire.push_back('\0');
  return wire;
}

std::string Query(std::string_view name, uint16_t type, uint16_t dnsClass = 1, uint8_t flags = 0x01) {
  std::string q = {'\x12', '\x34', static_cast<char>(flags), '\0', '\0', '\1', '\0', '\0', '\0', '\0', '\0', '\0'};
  q += WireName(name);
  q.push_back(static_cast<char>(type >> 8));
  q.push_back(static_cast<char>(type & 0xFF));
  q.push_back(static_cast<char>(dnsClass >> 8));
  q.push_back(static_cast<char>(dnsClass & 0xFF));
  return q;
}

uint16_t U16(std::string_view b, size_t o) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[o]) << 8) | static_cast<uint8_t>(b[o + 1]));
}
uint32_t U32(std::string_view b, size_t o) { return (uint32_t{U16(b, o)} << 16) | U16(b, o + 2); }

// Reads a possibly compressed name, following pointers (bounded).
std::string ReadName(std::string_view msg, size_t& offset) {
  std::string name;
  size_t at = offset;
  bool jumped = false;
  for (int hops = 0; hops < 64 && at < msg.size(); ++hops) {
    uint8_t len = static_cast<uint8_t>(msg[at]);
    if (len >= 0xC0) {
      if (!jumped) offset = at + 2;
      jumped = true;
      at = ((len & 0x3F) << 8) | static_cast<uint8_t>(msg[at + 1]);
      continue;
    }
    if (len == 0) {
      if (!jumped) offset = at + 1;
      return name;
    }
    if (!name.empty()) name.push_back('.');
    name.append(msg.substr(at + 1, len));
    at += 1 + len;
  }
  ADD_FAILURE() << "name loop";
  return name;
}

struct Rr {
  std::string owner;
  uint16_t type;
  uint32_t ttl;
  std::string data;  // address text, or the name of NS, or "mname rname serial ..." of SOA
  friend bool operator==(const Rr&, const Rr&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rr& rr) {
  return os << rr.owner << " " << rr.type << " " << rr.ttl << " " << rr.data;
}

struct Reply {
  uint8_t flags = 0;
  uint8_t rcode = 0;
  std::vector<std::string> questions;
  std::vector<Rr> sections[3];
};

Reply Parse(std::string_view msg) {
  Reply reply;
  EXPECT_GE(msg.size(), 12u);
  if (msg.size() < 12) return reply;
  reply.flags = static_cast<uint8_t>(msg[2]);
  reply.rcode = static_cast<uint8_t>(msg[3]);
  size_t offset = 12;
  for (uint16_t i = 0; i < U16(msg, 4); ++i) {
    reply.questions.push_back(ReadName(msg, offset));
    offset += 4;
  }
  for (int s = 0; s < 3; ++s) {
    for (uint16_t i = 0; i < U16(msg, 6 + 2 * s); ++i) {
      Rr rr;
      rr.owner = ReadName(msg, offset);
      rr.type = U16(msg, offset);
      EXPECT_EQ(U16(msg, offset + 2), 1);
      rr.ttl = U32(msg, offset + 4);
      uint16_t length = U16(msg, offset + 8);
      offset += 10;
      size_t end = offset + length;
      if (rr.type == kDnsTypeA || rr.type == kDnsTypeAaaa) {
        rr.data = AddressToString(PackAddress(msg.substr(offset, length), 0));
      } else if (rr.type == kDnsTypeNs) {
        size_t at = offset;
        rr.data = ReadName(msg, at);
        EXPECT_EQ(at, end);
      } else if (rr.type == kDnsTypeSoa) {
        size_t at = offset;
        rr.data = ReadName(msg, at);
        rr.data += " " + ReadName(msg, at);
        for (int k = 0; k < 5; ++k, at += 4) rr.data += " " + std::to_string(U32(msg, at));
        EXPECT_EQ(at, end);
      }
      offset = end;
      reply.sections[s].push_back(rr);
    }
  }
  EXPECT_EQ(offset, msg.size());
  return reply;
}


DnsZone TestZone() {
  DnsZone zone;
  zone.AddNameValues("Example.ORG", {"192.0.2.1", "192.0.2.2", "2001:db8::1", ">ns1.example.org", ">ns2.other.net"}, 300);
  zone.SetSoa("example.org", " Auto ", 600);
  zone.AddNameValues("ns1.example.org", {"192.0.2.53", "2001:db8::53"}, 100);
  zone.AddNameValues("ns2.other.net", {"198.51.100.53"}, 200);
  zone.AddNameValues("www.example.org", {"192.0.2.10", "not-an-address"}, 50);
  zone.AddNameValues("sub.example.org", {">ns.sub.example.org"}, 70);
  zone.SetSoa("onlysoa.test", "ns.x. admin.x. 7", 40);
  zone.AddNameValues("mixed.example", {">NS.Mixed.Example"}, 80);
  return zone;
}

std::string DateSerial() {
  CalendarTime t = BreakDownLocalTime(kNow);
  return std::to_string((t.year + 1900) * 1000000 + t.month * 10000 + t.day * 100 + t.hour / 12);
}

TEST(DnsAnswerTest, RequestsThatGetNoReply) {
  DnsZone zone = TestZone();
  std::string root = Query("", 1);  // 17 bytes
  ASSERT_EQ(root.size(), 17u);
  auto with = [](std::string q, size_t at, char byte) {
    q[at] = byte;
    return q;
  };
  std::string good = Query("example.org", 1);
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 11)},
      {"root without a spare byte", root},
      {"QR set", with(good, 2, '\x81')},
      {"opcode 1", with(good, 2, '\x08')},
      {"TC set", with(good, 2, '\x02')},
      {"no question", with(good, 5, '\0')},
      {"65 questions", with(good, 5, 65)},
      {"answer count", with(good, 7, 1)},
      {"authority count", with(good, 9, 1)},
      {"compression pointer", with(good, 12, '\xC0')},
      {"label length 64", with(good, 12, 64)},
      {"label overruns", with(good, 12, 40)},
      {"type and class cut", good.substr(0, good.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerQuery(zone, c.request, nullptr, kNow), "");
  }
  // One byte beyond the root question is enough.
  EXPECT_NE(AnswerQuery(zone, root + '\0', nullptr, kNow), "");
  // AA and RD are not checked.
  EXPECT_NE(AnswerQuery(zone, with(good, 2, '\x05'), nullptr, kNow), "");
}

TEST(DnsAnswerTest, RefusedClassGetsTheBareHeader) {
  DnsZone zone = TestZone();
  DnsQueryMeters meters;
  std::string reply = AnswerQuery(zone, Query("example.org", 1, 3), &meters, kNow);
  EXPECT_EQ(reply, std::string("\x12\x34\x85\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(meters.Get(DnsMeter::A), 0u);
  // ANY class is answered.
  EXPECT_EQ(Parse(AnswerQuery(zone, Query("example.org", 1, 255), nullptr, kNow)).sections[0].size(), 2u);
}

TEST(DnsAnswerTest, AnswersByNameAndType) {
  DnsZone zone = TestZone();
  std::string soaAuto = "ns1.example.org domain.example.org " + DateSerial() + " 10800 900 86400 30";
  Rr soaExample{"example.org", 6, 600, soaAuto};
  Rr ns1{"example.org", 2, 300, "ns1.example.org"};
  Rr ns2{"example.org", 2, 300, "ns2.other.net"};
  std::vector<Rr> glue = {{"ns1.example.org", 1, 100, "192.0.2.53"},
                          {"ns1.example.org", 28, 100, "2001:db8::53"},
                          {"ns2.other.net", 1, 200, "198.51.100.53"}};
  using Rrs = std::vector<Rr>;
  struct Case {
    const char* name;
    uint16_t type;
    uint8_t rcode;
    Rrs answer, authority, additional;
  } cases[] = {
      {"example.org", 1, 0, {{"example.org", 1, 300, "192.0.2.1"}, {"example.org", 1, 300, "192.0.2.2"}}, {ns1, ns2}, glue},
      {"example.org", 28, 0, {{"example.org", 28, 300, "2001:db8::1"}}, {ns1, ns2}, glue},
      // Apex NS: the authority copies are duplicates and disappear.
      {"example.org", 2, 0, {ns1, ns2}, {}, glue},
      {"example.org", 6, 0, {soaExample}, {ns1, ns2}, glue},
      // A value that is no address is skipped.
      {"www.example.org", 1, 0, {{"www.example.org", 1, 50, "192.0.2.10"}}, {ns1, ns2}, glue},
      // NODATA: the nearest SOA.
      {"www.example.org", 28, 0, {}, {soaExample}, {}},
      // Below the apex, in neither table: NXDOMAIN with the zone's SOA.
      {"nothere.example.org", 1, 3, {}, {soaExample}, {}},
      // Outside every zone: NXDOMAIN, nothing else.
      {"example.net", 1, 3, {}, {}, {}},
      // Only in the SOA table.
      {"onlysoa.test", 1, 0, {}, {{"onlysoa.test", 6, 40, "ns.x admin.x 7 10800 900 86400 30"}}, {}},
      // Delegated below the apex: the delegation, not the apex SOA.
      {"sub.example.org", 1, 0, {}, {{"sub.example.org", 2, 70, "ns.sub.example.org"}}, {}},
      {"host.sub.example.org", 1, 3, {}, {{"sub.example.org", 2, 70, "ns.sub.example.org"}}, {}},
      // Stored in mixed case: the answer keeps the case, the authority copy
      // is folded and so is not a duplicate.
      {"mixed.example", 2, 0, {{"mixed.example", 2, 80, "NS.Mixed.Example"}},
       {{"mixed.example", 2, 80, "ns.mixed.example"}}, {}},
      // Other types: NOERROR, question only.
      {"example.org", 15, 0, {}, {}, {}},
      {"example.org", 16, 0, {}, {}, {}},
      {"example.org", 5, 0, {}, {}, {}},
      {"example.org", 255, 0, {}, {}, {}},
      {"example.net", 15, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
    std::string bytes = AnswerQuery(zone, Query(c.name, c.type), nullptr, kNow);
    Reply reply = Parse(bytes);
    EXPECT_EQ(reply.flags, 0x85);
    EXPECT_EQ(reply.rcode, c.rcode);
    EXPECT_EQ(reply.questions, std::vector<std::string>{c.name});
    EXPECT_EQ(reply.sections[0], c.answer);
    EXPECT_EQ(reply.sections[1], c.authority);
    EXPECT_EQ(reply.sections[2], c.additional);
  }
}

TEST(DnsAnswerTest, QuestionCaseIsEchoedAndOwnersCompress) {
  DnsZone zone = TestZone();
  std::string reply = AnswerQuery(zone, Query("WWW.Example.org", 1, 1, 0x00), nullptr, kNow);
  EXPECT_EQ(static_cast<uint8_t>(reply[2]), 0x84);  // RD copied as clear
  Reply parsed = Parse(reply);
  EXPECT_EQ(parsed.questions, std::vector<std::string>{"WWW.Example.org"});
  ASSERT_EQ(parsed.sections[0].size(), 1u);
  EXPECT_EQ(parsed.sections[0][0].owner, "www.example.org");
  // The first owner is written in full after the question: its labels
  // differ in case, only the shared lower-case tail "org" may point back.
  size_t answerStart = 12 + WireName("WWW.Example.org").size() + 4;
  EXPECT_EQ(reply.substr(answerStart, 12), std::string("\3www\7example", 12));

  // A lower-case question: every owner equal to it is the pointer to 12.
  reply = AnswerQuery(zone, Query("example.org", 1), nullptr, kNow);
  answerStart = 12 + WireName("example.org").size() + 4;
  EXPECT_EQ(reply.substr(answerStart, 2), "\xC0\x0C");
  EXPECT_EQ(Parse(reply).sections[0].size(), 2u);
}

TEST(DnsAnswerTest, OnlyTheFirstQuestionAndNoOptRecord) {
  DnsZone zone = TestZone();
  std::string two = Query("example.org", 1);
  two[5] = 2;
  two += WireName("www.example.org") + std::string("\0\1\0\1", 4);
  Reply reply = Parse(AnswerQuery(zone, two, nullptr, kNow));
  EXPECT_EQ(reply.questions.size(), 1u);
  EXPECT_EQ(reply.sections[0].size(), 2u);

  std::string edns = Query("www.example.org", 1);
  edns[11] = 1;
  edns += std::string("\0\0\x29\x10\0\0\0\0\0\0\0", 11);
  std::string plain = AnswerQuery(zone, Query("www.example.org", 1), nullptr, kNow);
  EXPECT_EQ(AnswerQuery(zone, edns, nullptr, kNow), plain);
}

TEST(DnsAnswerTest, SoaFields) {
  struct Case {
    const char* text;
    const char* firstNs;
    std::string expected;
  } cases[] = {
      {" AUTO\t", "", "ns.zone.test domain.zone.test " + DateSerial() + " 10800 900 86400 30"},
      {"", "ns9.zone.test", "ns9.zone.test domain.zone.test " + DateSerial() + " 10800 900 86400 30"},
      {"m.test. r.test. 7", "", "m.test r.test 7 10800 900 86400 30"},
      {"m r 1 2 3 4 5 extra", "", "m r 1 2 3 4 5"},
      {"m r x 0 9z 4294967297 0", "", "m r " + DateSerial() + " 10800 900 1 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string header(12, '\0');
    std::string rdata = BuildSoaRdata(header, c.text, "zone.test", c.firstNs, kNow);
    std::string msg = header + rdata;
    size_t at = 12;
    std::string got = ReadName(msg, at);
    got += " " + ReadName(msg, at);
    for (int k = 0; k < 5; ++k, at += 4) got += " " + std::to_string(U32(msg, at));
    EXPECT_EQ(at, msg.size());
    EXPECT_EQ(got, c.expected);
  }
  // The date serial: year, month from 0, day, and the half-day.
  CalendarTime t = BreakDownLocalTime(kNow);
  EXPECT_EQ(DateSerial().substr(0, 4), std::to_string(t.year + 1900));
  EXPECT_EQ(DateSerial().back(), t.hour < 12 ? '0' : '1');
}

TEST(DnsAnswerTest, NamesOnTheWire) {
  struct Case {
    std::string name;
    std::string reply;
    std::string wire;
  } cases[] = {
      {"", "", std::string(1, '\0')},
      {"", std::string(1, '\0'), std::string(1, '\0')},  // root is never a pointer
      {"a.b.", "", std::string("\1a\1b\0", 5)},
      {"x.a.b", std::string("\0\0\1a\1b\0", 7), std::string("\1x\xC0\x02", 4)},
      {"x.A.b", std::string("\0\0\1a\1b\0", 7), std::string("\1x\1A\xC0\x04", 6)},
      {"a.b", std::string("\1a\1b\0", 5), std::string("\xC0\0", 2)},
      {std::string(64, 'l'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeDnsName(c.name, c.reply), c.wire);
  }
  // A match at 16384 or beyond is no pointer target.
  std::string far(16384, 'z');
  far += std::string("\1a\1b\0", 5);
  EXPECT_EQ(EncodeDnsName("a.b", far), std::string("\1a\1b\0", 5));
  EXPECT_EQ(EncodeDnsName("a.b", far.substr(1)), std::string("\xFF\xFF", 2));

  EXPECT_EQ(DecodeDnsName(std::string("\3ns1\7example\0", 13)), "ns1.example");
  EXPECT_EQ(DecodeDnsName(std::string("\3ns1", 4)), "ns1");
  EXPECT_EQ(DecodeDnsName(std::string("\5ns1", 4)), "");
  EXPECT_EQ(DecodeDnsName(std::string("\x40", 1) + std::string(64, 'a')), "");
}

TEST(DnsAnswerTest, MetersCountByType) {
  DnsZone zone = TestZone();
  DnsQueryMeters meters;
  for (uint16_t type : {1, 1, 28, 2, 6, 15, 16, 255}) {
    EXPECT_NE(AnswerQuery(zone, Query("nothere.example", type), &meters, kNow), "");
  }
  EXPECT_EQ(AnswerQuery(zone, Query("example.org", 1, 1, 0x80), &meters, kNow), "");
  EXPECT_EQ(meters.Get(DnsMeter::A), 2u);
  EXPECT_EQ(meters.Get(DnsMeter::Aaaa), 1u);
  EXPECT_EQ(meters.Get(DnsMeter::Ns), 1u);
  EXPECT_EQ(meters.Get(DnsMeter::Soa), 1u);
  EXPECT_EQ(meters.Get(DnsMeter::Other), 3u);
}

TEST(DnsAnswerTest, TruncationKeepsWholeRecords) {
  DnsZone zone;
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("10.0." + std::to_string(i / 10) + "." + std::to_string(i % 10));
  zone.AddNameValues("big.test", many, 60);
  std::string full = AnswerQuery(zone, Query("big.test", 1), nullptr, kNow);
  ASSERT_GT(full.size(), 512u);
  EXPECT_EQ(TruncateDnsReply(full, 4096), full);

  for (size_t limit : {size_t{512}, size_t{100}, size_t{43}, size_t{42}, size_t{20}}) {
    SCOPED_TRACE(limit);
    std::string cut = TruncateDnsReply(full, limit);
    ASSERT_LE(cut.size(), limit);
    EXPECT_EQ(static_cast<uint8_t>(cut[2]) & 0x02, 0x02);
    Reply reply = Parse(cut);  // every record whole, counts matching
    EXPECT_EQ(cut.substr(0, 2), full.substr(0, 2));
    EXPECT_EQ(cut.substr(12), full.substr(12, cut.size() - 12));
    // 26-byte question end, then 16 bytes per A record with a pointer owner.
    size_t records = limit < 26 ? 0 : (limit - 26) / 16;
    EXPECT_EQ(reply.sections[0].size(), records);
    EXPECT_EQ(reply.questions.size(), limit < 26 ? 0u : 1u);
  }
}

}  // namespace
}  // namespace bh
