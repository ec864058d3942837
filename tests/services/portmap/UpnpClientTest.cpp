// The UPnP client against a gateway played on loopback: SSDP answers from a
// UDP peer, the description and the control service from an HTTP server of
// our own, on the real loop with the manual clock.
#include <map>
#include <optional>

#include "net/NetError.h"
#include "net/http/HttpServerHandle.h"
#include "net/socket/IBufferedSocket.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "services/portmap/SoapCommand.h"
#include "services/portmap/UpnpActions.h"
#include "services/portmap/UpnpDiscovery.h"
#include "services/portmap/UpnpMapFlow.h"
#include "tests/services/portmap/PortMapTestSupport.h"

namespace bh {
namespace {

HttpWrapCancel WrapPlainStream(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

struct SoapCall {
  std::string action;  // from the SOAPAction header
  std::string body;
  std::string userAgent;
};

struct CannedReply {
  uint32_t status = 200;
  std::string body;
  std::string location = {};
};

std::string Fault(uint32_t code) {
  return "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>" + std::to_string(code) +
         "</errorCode><errorDescription>Error" + std::to_string(code) +
         "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

std::string EntryFor(const std::string& client) {
  return "<u:GetSpecificPortMappingEntryResponse><NewInternalPort>8080</NewInternalPort><NewInternalClient>" + client +
         "</NewInternalClient></u:GetSpecificPortMappingEntryResponse>";
}

const std::string kDescription =
    "<?xml version=\"1.0\"?><root><device><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></root>";

// The gateway 127.0.0.1: its HTTP side on a port of its own, its SSDP side
// on the peer's port, where the "multicast" requests go as well.
class UpnpClientTest : public test::PortMapLoopTest {
 protected:
  void SetUp() override {
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
    stop = StartHttpServer(listen.listener, WrapPlainStream,
                           [this](HttpRequestHead head, HttpRespondFunction respond) { Serve(head, respond); },
                           nullptr, 1 << 20);
    GetPortMapWirePorts().ssdpPort = ssdp.Port();
    GetPortMapWirePorts().ssdpGroup = ssdp.Address();
  }
  void TearDown() override {
    stop();
    Turns();
  }

  void Serve(HttpRequestHead& head, HttpRespondFunction& respond) {
    if (head.method == "GET") {
      ++descriptionFetches;
      CannedReply reply = descriptions.empty() ? CannedReply{200, kDescription} : descriptions.front();
      if (!descriptions.empty()) descriptions.erase(descriptions.begin());
      HttpHeaderMap headers;
      if (!reply.location.empty()) headers["Location"] = reply.location;
      respond(reply.status, std::move(headers), reply.body, nullptr, nullptr);
      return;
    }
    SoapCall call;
    std::string action(head.Find("soapaction").value_or(""));
    call.action = action.substr(action.find('#') + 1);
    if (!call.action.empty() && call.action.back() == '"') call.action.pop_back();
    call.userAgent = std::string(head.Find("user-agent").value_or(""));
    respond(0, {}, {}, nullptr, [this, call](std::string body, HttpTrailers, HttpReplyFunction reply) mutable {
      call.body = std::move(body);
      calls.push_back(call);
      CannedReply canned{200, "<ok/>"};
      auto it = replies.find(call.action);
      if (it != replies.end() && !it->second.empty()) {
        canned = it->second.front();
        it->second.erase(it->second.begin());
      }
      reply(canned.status, {{"Content-Type", "text/xml"}}, canned.body);
    });
  }

  std::string SsdpAnswer(const std::string& path = "/rootDesc.xml") const {
    return "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "USN: uuid:x::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nLOCATION: " +
           base + path + "\r\n\r\n";
  }
  std::vector<std::string> Actions() const {
    std::vector<std::string> actions;
    for (const SoapCall& call : calls) actions.push_back(call.action);
    return actions;
  }

  const PackedAddress gateway = ParseAddress("127.0.0.1", 0);
  std::atomic<bool> answerSearches{true};
  test::FakeUdpPeer ssdp{[this](const std::string&) { return answerSearches ? SsdpAnswer() : std::string(); }};
  HttpServerStop stop;
  std::string base;
  std::vector<CannedReply> descriptions;
  std::map<std::string, std::vector<CannedReply>> replies;
  std::vector<SoapCall> calls;
  int descriptionFetches = 0;
};

TEST_F(UpnpClientTest, MapPortFindsTheServiceAndAddsTheMapping) {
  // The first descriptions fail (an error, one byte too many, a redirect,
  // which is not followed); the search goes on and the next answer is
  // fetched again.
  descriptions.push_back({404, "gone"});
  descriptions.push_back({200, std::string(kUpnpDescriptionLimit + 1, ' ')});
  descriptions.push_back({301, "", base + "/moved.xml"});
  replies["GetSpecificPortMappingEntry"] = {{500, Fault(714)}};
  std::optional<uint32_t> error;
  Value record;
  std::string description = "Brindle host\tweb";
  PortMapCancel cancel = UpnpMapPort(gateway, kPortMapTcp, 8080, 898, description, UpnpAddMode::RemoveFirst, Sink(),
                                     [&](Value r, uint32_t e) {
                                       record = std::move(r);
                                       error = e;
                                     });
  EXPECT_EQ(description, "Brindle_host____web");
  // Each turn: the 400 ms wait ends, a waiting answer is handled (its
  // description fetched), and the next request goes out or the flow ends.
  for (int i = 0; i < 40 && !error; ++i) {
    const size_t before = ssdp.Count();
    Advance(400);
    RunUntil([&] { return error.has_value() || ssdp.Count() > before; });
  }
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); })) << AllLines();
  EXPECT_EQ(*error, 0u) << AllLines();
  EXPECT_EQ(descriptionFetches, 4);
  EXPECT_TRUE(Logged(1, "got bad HTTP response code 404")) << AllLines();
  EXPECT_TRUE(Logged(1, "HTTP reply overflow"));
  EXPECT_TRUE(Logged(1, "got bad HTTP response code 301"));
  EXPECT_EQ(Actions(), (std::vector<std::string>{"GetSpecificPortMappingEntry", "AddPortMapping"}));
  const PropertyMap& map = record.GetMap();
  EXPECT_EQ(map.GetById(kUpnpRecordUrl).GetString(), base + "/ctl/IPConn");
  EXPECT_EQ(map.GetById(kUpnpRecordService).GetString(), "WANIPConnection:1");
  EXPECT_EQ(map.GetById(kUpnpRecordPort).AsUInt32(), 8080u);
  EXPECT_EQ(map.GetById(kUpnpRecordProtocol).AsUInt32(), kPortMapTcp);
  EXPECT_NE(calls[1].body.find("<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>8080</NewExternalPort>\r\n"
                               "<NewProtocol>TCP</NewProtocol>\r\n<NewInternalPort>8080</NewInternalPort>\r\n"
                               "<NewInternalClient>127.0.0.1</NewInternalClient>\r\n<NewEnabled>1</NewEnabled>\r\n"
                               "<NewPortMappingDescription>Brindle_host____web</NewPortMappingDescription>\r\n"
                               "<NewLeaseDuration>898</NewLeaseDuration>\r\n"),
            std::string::npos)
      << calls[1].body;
  EXPECT_NE(calls[1].userAgent.find(" UPnP/1.1"), std::string::npos);
  EXPECT_TRUE(Logged(1, "removing possible conflicting mappings first..."));
  EXPECT_TRUE(Logged(1, "command failed with error 714 Error714")) << AllLines();  // demoted
  bool local = false;
  for (const test::LogLine& line : lines) local = local || line.text.starts_with("local address: 127.0.0.1:");
  EXPECT_TRUE(local) << AllLines();
}

TEST_F(UpnpClientTest, ClearingRemovesOnlyThisHostsMapping) {
  struct Case {
    UpnpAddMode mode;
    uint32_t lease;
    std::map<std::string, std::vector<CannedReply>> replies;
    std::vector<std::string> actions;
    uint32_t error;
  } cases[] = {
      {UpnpAddMode::RemoveFirst, 898, {{"GetSpecificPortMappingEntry", {{200, EntryFor("127.0.0.1")}}}},
       {"GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping"}, 0},
      {UpnpAddMode::RemoveFirst, 898,
       {{"GetSpecificPortMappingEntry", {{200, EntryFor("10.9.9.9")}}}, {"AddPortMapping", {{500, Fault(718)}}}},
       {"GetSpecificPortMappingEntry", "AddPortMapping"}, neterr::kUpnpOperationFailed},
      {UpnpAddMode::RemoveOnConflict, 898,
       {{"AddPortMapping", {{500, Fault(718)}}}, {"GetSpecificPortMappingEntry", {{200, EntryFor("127.0.0.1")}}}},
       {"AddPortMapping", "GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping"}, 0},
      {UpnpAddMode::RemoveOnConflict, 898,
       {{"AddPortMapping", {{500, Fault(718)}}}, {"GetSpecificPortMappingEntry", {{200, EntryFor("10.9.9.9")}}}},
       {"AddPortMapping", "GetSpecificPortMappingEntry"}, neterr::kUpnpOperationFailed},
      {UpnpAddMode::RemoveOnConflict, 898,
       {{"AddPortMapping", {{500, Fault(718)}, {500, Fault(718)}}},
        {"GetSpecificPortMappingEntry", {{200, EntryFor("127.0.0.1")}}}},
       {"AddPortMapping", "GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping"},
       neterr::kUpnpOperationFailed},
      {UpnpAddMode::AddOnly, 898, {{"AddPortMapping", {{500, Fault(725)}}}}, {"AddPortMapping", "AddPortMapping"}, 0},
      {UpnpAddMode::AddOnly, 898, {{"AddPortMapping", {{500, Fault(725)}, {500, Fault(725)}}}},
       {"AddPortMapping", "AddPortMapping"}, neterr::kUpnpOperationFailed},
      {UpnpAddMode::AddOnly, 0, {{"AddPortMapping", {{500, Fault(725)}}}}, {"AddPortMapping"},
       neterr::kUpnpOperationFailed},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << " " << c.actions.size());
    replies = c.replies;
    calls.clear();
    std::optional<uint32_t> error;
    PortMapCancel cancel =
        UpnpAddPortMapping(base + "/ctl/IPConn", ParseAddress("127.0.0.1", 4444), "WANIPConnection:1", gateway,
                           kPortMapTcp, 8080, c.lease, "d", c.mode, Sink(), [&](uint32_t e) { error = e; });
    ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(Actions(), c.actions);
    if (c.actions.size() == 2 && c.actions[1] == "AddPortMapping" && c.actions[0] == "AddPortMapping") {
      EXPECT_NE(calls[1].body.find("<NewLeaseDuration>0</NewLeaseDuration>"), std::string::npos);
    }
  }
}

TEST_F(UpnpClientTest, AnIpv6GatewayGetsAPinholeWhateverTheMode) {
  replies["AddPinhole"] = {{200, "<UniqueID>7</UniqueID>"}, {500, Fault(606)}};
  for (uint32_t expected : {0u, neterr::kUpnpOperationFailed}) {
    calls.clear();
    std::optional<uint32_t> error;
    PortMapCancel cancel = UpnpAddPortMapping(base + "/ctl/IP6FCtl", ParseAddress("fd00::20", 0),
                                              "WANIPv6FirewallControl:1", ParseAddress("fd00::1", 0), kPortMapUdp,
                                              5353, 898, "d", UpnpAddMode::RemoveFirst, Sink(),
                                              [&](uint32_t e) { error = e; });
    ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, expected);
    ASSERT_EQ(Actions(), std::vector<std::string>{"AddPinhole"});
    EXPECT_NE(calls[0].body.find("<RemoteHost></RemoteHost>\r\n<RemotePort></RemotePort>\r\n"
                                 "<InternalClient>fd00::20</InternalClient>\r\n<InternalPort>5353</InternalPort>\r\n"
                                 "<Protocol>UDP</Protocol>\r\n<LeaseTime>898</LeaseTime>\r\n"),
              std::string::npos)
        << calls[0].body;
  }
}

TEST_F(UpnpClientTest, SoapRepliesAndLimits) {
  struct Case {
    CannedReply reply;
    uint32_t upnp;
    std::string description;
    uint32_t error;
  } cases[] = {
      {{200, ""}, 0, "", 0},
      {{404, "missing"}, 0, "", neterr::kUpnpBadCommandReply},
      {{500, Fault(718)}, 718, "Error718", 0},
      {{200, std::string(kSoapReplyLimit, 'x')}, 0, "", 0},
      {{200, std::string(kSoapReplyLimit + 1, 'x')}, 0, "", neterr::kUpnpCommandReplyOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.status);
    replies["Probe"] = {c.reply};
    lines.clear();
    std::optional<uint32_t> error;
    uint32_t upnp = 0;
    std::string text;
    PortMapCancel cancel = SendSoapCommand(base + "/ctl", "WANIPConnection:1", "Probe", {}, true, Sink(),
                                           [&](uint32_t u, std::string d, uint32_t e) {
                                             EXPECT_FALSE(error);
                                             upnp = u;
                                             text = std::move(d);
                                             error = e;
                                           });
    ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
    Turns();
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(upnp, c.upnp);
    EXPECT_EQ(text, c.description);
    EXPECT_EQ(Logged(0, "HTTP reply overflow"), c.error == neterr::kUpnpCommandReplyOverflow);
    if (c.upnp) {
      EXPECT_TRUE(Logged(0, "command failed with error 718 Error718"));
    }
  }
  // A refused connection is the transport's code.
  std::optional<uint32_t> error;
  PortMapCancel cancel = SendSoapCommand("http://" + FormatEndpoint(test::ClosedLoopbackPort()) + "/c", "S:1", "A", {},
                                         false, Sink(), [&](uint32_t, std::string, uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, neterr::kConnectionRefused);
  EXPECT_TRUE(Logged(0, "error sending command via HTTP: " + NetErrorText(neterr::kConnectionRefused)));
}

TEST_F(UpnpClientTest, UnmapSendsTheRecordsPortAndProtocol) {
  struct Case {
    Value protocol;
    std::string text;
  } cases[] = {{Value(uint64_t{kPortMapUdp}), "UDP"}, {Value(kPortMapTcp), "TCP"}, {Value("udp"), "TCP"}};
  for (const Case& c : cases) {
    calls.clear();
    PropertyMap map = MakeUpnpMappingRecord(base + "/ctl/IPConn", "WANPPPConnection:1", 7000, 0).GetMap();
    map.Set(Value(kUpnpRecordProtocol), c.protocol);
    std::optional<uint32_t> error;
    PortMapCancel cancel = UpnpUnmapPort(Value(map), true, Sink(), [&](uint32_t e) { error = e; });
    ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].body.find("<NewExternalPort>7000</NewExternalPort>\r\n<NewProtocol>" + c.text + "</NewProtocol>"),
              std::string::npos)
        << calls[0].body;
    EXPECT_NE(calls[0].body.find("urn:schemas-upnp-org:service:WANPPPConnection:1"), std::string::npos);
  }
  // A refusal by the gateway is 0x0100C40B with no level-0 line.
  replies["DeletePortMapping"] = {{500, Fault(714)}};
  lines.clear();
  std::optional<uint32_t> error;
  PortMapCancel cancel = UpnpUnmapPort(MakeUpnpMappingRecord(base + "/ctl/IPConn", "WANIPConnection:1", 7000, 0), false,
                                       Sink(), [&](uint32_t e) { error = e; });
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, neterr::kUpnpOperationFailed);
  for (const test::LogLine& line : lines) EXPECT_NE(line.level, 0u) << line.text;
}

// Answers wait in a bounded queue: a flood between two steps keeps only
// the first ones.
TEST_F(UpnpClientTest, AFloodOfAnswersIsBounded) {
  answerSearches = false;
  std::optional<uint32_t> error;
  PortMapCancel cancel = StartUpnpDiscovery(gateway, Sink(), [&](std::string, PackedAddress, std::string, uint32_t e) {
    error = e;
  });
  ASSERT_TRUE(RunUntil([&] { return ssdp.Count() == 1; }));
  for (int i = 0; i < 3 * int(kUpnpReplyQueueLimit); ++i) ssdp.SendTo(ssdp.LastSender(), "HTTP/1.1 200 OK\r\n\r\n");
  Turns(50);
  Advance(400);
  ASSERT_TRUE(RunUntil([&] { return ssdp.Count() == 2; }));
  size_t handled = 0;
  for (const test::LogLine& line : lines) handled += line.text == "could not find a usable service in discovery reply";
  EXPECT_EQ(handled, kUpnpReplyQueueLimit);
  EXPECT_FALSE(error);
  cancel();
}

TEST_F(UpnpClientTest, SilentNetworkEndsAfterEverySearchRequest) {
  answerSearches = false;
  std::optional<uint32_t> error;
  PortMapCancel cancel = StartUpnpDiscovery(gateway, Sink(), [&](std::string, PackedAddress, std::string, uint32_t e) {
    error = e;
  });
  for (size_t sent = 1; sent <= 39; ++sent) {
    ASSERT_TRUE(RunUntil([&] { return ssdp.Count() == sent; })) << sent;
    Advance(400);
  }
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, neterr::kUpnpNoServices);
  EXPECT_EQ(ssdp.Count(), 39u);
  const std::vector<std::string> sent = ssdp.Received();
  EXPECT_EQ(sent[0], BuildSsdpSearch(WithPort(gateway, ssdp.Port()), "device:InternetGatewayDevice:1"));
  EXPECT_NE(sent[13].find("ST: urn:schemas-upnp-org:service:WANIPConnection:1"), std::string::npos);
  EXPECT_NE(sent[26].find("ST: urn:schemas-upnp-org:service:WANPPPConnection:1"), std::string::npos);
  EXPECT_TRUE(Logged(0, "no UPNP services found on network"));
}

TEST_F(UpnpClientTest, CancelDuringTheSearchStopsEverything) {
  answerSearches = false;
  bool called = false;
  std::string description = "x";
  PortMapCancel cancel = UpnpMapPort(gateway, kPortMapUdp, 9000, 898, description, UpnpAddMode::RemoveFirst, Sink(),
                                     [&](Value, uint32_t) { called = true; });
  ASSERT_TRUE(RunUntil([&] { return ssdp.Count() == 1; }));
  cancel();
  for (int i = 0; i < 5; ++i) Advance(400);
  EXPECT_EQ(ssdp.Count(), 1u);
  EXPECT_FALSE(called);

  // A gateway of the wrong length fails from a posted task, silently.
  std::optional<uint32_t> error;
  lines.clear();
  PortMapCancel bad = UpnpMapPort(std::string(5, '\1'), kPortMapTcp, 1, 1, description, UpnpAddMode::AddOnly, Sink(),
                                  [&](Value record, uint32_t e) {
                                    EXPECT_TRUE(record.IsEmpty());
                                    error = e;
                                  });
  EXPECT_FALSE(error);
  ASSERT_TRUE(RunUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, neterr::kUpnpInvalidGateway);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace bh
