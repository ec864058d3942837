// The pure pieces of port mapping: NAT-PMP datagrams, the SOAP envelope and
// reply reading, SSDP answers and device descriptions as outside input.
#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "net/NetError.h"
#include "services/portmap/NatPmpClient.h"
#include "services/portmap/SoapCommand.h"
#include "services/portmap/UpnpDiscovery.h"
#include "services/portmap/UpnpMapFlow.h"

namespace bh {
namespace {

TEST(NatPmpDatagramTest, RequestsRepliesAndDumpLines) {
  const std::string map = BuildNatPmpRequest(kPortMapTcp, 80, 80, 898);
  EXPECT_EQ(HexEncode(map), "000200000050005000000382");
  EXPECT_EQ(HexEncode(BuildNatPmpRequest(kPortMapTcp, 80, 0, 0)), "000200000050000000000000");
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(BuildNatPmpRequest(kPortMapUdp, 80, 80, 1)[1], 1);
  EXPECT_EQ(BuildNatPmpRequest(0x12345678u, 80, 80, 1)[1], 2);  // any other id is TCP
  EXPECT_EQ(NatPmpDumpLine(map), "  12  00020000.00500050.00000382");
  EXPECT_EQ(NatPmpDumpLine(std::string(10000, '\0')).substr(0, 7), "10000  ");
  EXPECT_EQ(NatPmpDumpLine(std::string(60, '\x01')).size(), 4 + 2 + 48 * 2 + 11u);

  EXPECT_FALSE(ParseNatPmpReply(std::string(15, '\0')));
  std::string reply = HexDecode("0082 0004 00000001 1f90 1f91 00000382 ff");  // 17 bytes
  ASSERT_TRUE(ParseNatPmpReply(reply));
  EXPECT_EQ(ParseNatPmpReply(reply)->result, 4);
  EXPECT_EQ(ParseNatPmpReply(reply)->externalPort, 8081);
}

TEST(XmlElementTextTest, FindsTrimmedTextWithoutRegardToCase) {
  size_t position = 0;
  const std::string two = "<a>x</a><a> y </a>";
  EXPECT_EQ(XmlElementText(two, "a", &position), "x");
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(XmlElementText(two, "a", &position), "y");
  EXPECT_EQ(XmlElementText(two, "a", &position), "");
  EXPECT_EQ(position, two.size());

  EXPECT_EQ(XmlElementText("<ErrorCode>\r\n \t</errorcode>", "errorcode"), "");
  EXPECT_EQ(XmlElementText("<ERRORCODE>MixedCase</errorcode>", "errorCode"), "MixedCase");
  EXPECT_EQ(XmlElementText("<a x=\"1\">no</a>", "a"), "");  // attributes are not read
  size_t unchanged = 0;
  EXPECT_EQ(XmlElementText("<a>open", "a", &unchanged), "");
  EXPECT_EQ(unchanged, 0u);
  EXPECT_EQ(FindNoCase("abcABC", "Bc", 2), 4u);
  EXPECT_EQ(FindNoCase("abc", "", 1), 1u);
  EXPECT_EQ(FindNoCase("abc", "abcd"), std::string_view::npos);
}

TEST(SoapEnvelopeTest, ArgumentsAreWrittenAsTheyAre) {
  const std::string head =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n<s:Body>\r\n";
  EXPECT_EQ(BuildSoapBody("WANIPConnection:1", "GetStatusInfo", {}),
            head + "<u:GetStatusInfo xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
                   "</u:GetStatusInfo>\r\n</s:Body>\r\n</s:Envelope>\r\n");
  const std::string body = BuildSoapBody(
      "WANIPConnection:1", "DeletePortMapping",
      {{Value("NewRemoteHost"), Value(std::string())}, {Value("NewExternalPort"), Value(uint32_t{8080})},
       {Value("NewProtocol"), Value("TCP")}, {Value("Raw"), Value("<&")}, {Value("List"), Value(StringList{"a"})}});
  EXPECT_NE(body.find(">\r\n<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>8080</NewExternalPort>\r\n"
                      "<NewProtocol>TCP</NewProtocol>\r\n<Raw><&</Raw>\r\n<List></List>\r\n</u:DeletePortMapping>"),
            std::string::npos)
      << body;
}

TEST(SoapEnvelopeTest, FaultCodeAndDescription) {
  SoapFault fault = ReadSoapFault(
      "<s:Fault><detail><UPnPError><errorCode>718</errorCode>"
      "<errorDescription>  ConflictInMappingEntry \r\n</errorDescription></UPnPError></detail></s:Fault>");
  EXPECT_EQ(fault.code, 718u);
  EXPECT_EQ(fault.description, "ConflictInMappingEntry");
  EXPECT_EQ(ReadSoapFault("<errorCode>7x8</errorCode>").code, 0u);
  EXPECT_EQ(ReadSoapFault("").code, 0u);
}

TEST(SsdpTextTest, EndpointsSplitsAndSearchDatagram) {
  EXPECT_EQ(ParseEndpoint("239.255.255.250:1900"), ParseAddress("239.255.255.250", 1900));
  EXPECT_EQ(ParseEndpoint("[fe80::1]:5000"), ParseAddress("fe80::1", 5000));
  for (const char* bad : {"10.0.0.1", "10.0.0.1:0", "10.0.0.1:65536", "10.0.0.1:1x", "[::1]5", "name:80", ""}) {
    EXPECT_EQ(ParseEndpoint(bad), PackedAddress()) << bad;
  }
  std::string text = "head\r\n\r\nbody\r\n\r\nmore";
  EXPECT_EQ(SplitAtFirst(text, "\r\n\r\n"), "head");
  EXPECT_EQ(text, "body\r\n\r\nmore");
  std::string none = "no blank line";
  EXPECT_EQ(SplitAtFirst(none, "\r\n\r\n"), "");
  EXPECT_EQ(none, "no blank line");
  EXPECT_EQ(BuildSsdpSearch(ParseAddress("192.168.1.1", 1900), "device:InternetGatewayDevice:1"),
            "M-SEARCH * HTTP/1.1\r\nHOST: 192.168.1.1:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\n"
            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
  EXPECT_EQ(UpnpSearchTargets(ParseAddress("192.168.1.1", 0)).size(), 3u);
  EXPECT_EQ(UpnpSearchTargets(ParseAddress("fe80::1", 0))[0].wanted,
            std::vector<std::string>{"WANIPv6FirewallControl:1"});
}

std::map<std::string, std::vector<std::string>> Ipv4Targets() {
  std::map<std::string, std::vector<std::string>> targets;
  for (const UpnpSearchTarget& t : UpnpSearchTargets(ParseAddress("192.168.1.1", 0))) targets[t.target] = t.wanted;
  return targets;
}

std::string Answer(const std::string& status, const std::string& usn, const std::string& location) {
  return "HTTP/1.1 " + status + " OK\r\nUSN: " + usn + "\r\nLOCATION: " + location + "\r\n\r\n";
}

TEST(SsdpAnswerTest, ChecksStatusServiceSchemeAndHost) {
  const PackedAddress gateway = ParseAddress("192.168.1.1", 0);
  const std::string igd = "uuid:1::urn:schemas-upnp-org:device:InternetGatewayDevice:1";
  const std::string ok = "http://192.168.1.1:5000/rootDesc.xml";
  struct Case {
    std::string datagram;
    std::string rejection;
    std::string location;
  } cases[] = {
      {Answer("200", igd, ok), "", ok},
      {Answer("399", igd, ok), "", ok},
      {Answer("404", igd, ok), "discovery reply with HTTP error code: 404", ""},
      {"HTTP/1.1 200 OK\r\nUSN: " + igd + "\r\nLOCATION: " + ok + "\r\n", "could not find a usable service in discovery reply", ""},
      {Answer("200", "uuid:1::urn:schemas-upnp-org:service:Other:1", ok), "could not find a usable service in discovery reply", ""},
      {Answer("200", igd, ""), "could not find commands URL in discovery reply", ""},
      {Answer("200", igd, "ftp://192.168.1.1/x"), "commands URL has protocol other than http or https", ""},
      {Answer("200", igd, "HTTP://192.168.1.1:8/d.xml"), "", "HTTP://192.168.1.1:8/d.xml"},
      {Answer("200", igd, "http://192.168.1.2:5000/d.xml"), "commands URL does not match router address", ""},
      {Answer("200", igd, "http://router.example/d.xml"), "commands URL does not match router address", ""},
      {Answer("200", igd, "http://192.168.1.2@192.168.1.1/d.xml"), "", "http://192.168.1.2@192.168.1.1/d.xml"},
      // Our address notation's request extensions never come from outside.
      {Answer("200", igd, ok + ":header:X-A%3A%20b"), "", ok},
      {Answer("200", igd, "/rootDesc.xml"), "", "http://192.168.1.1/rootDesc.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    const SsdpAnswerCheck check = CheckSsdpAnswer(c.datagram, gateway, Ipv4Targets());
    EXPECT_EQ(check.rejection, c.rejection);
    EXPECT_EQ(check.location, c.location);
  }
  // Case is ignored in the USN; of two matching URNs the first target in
  // byte order gives the wanted names.
  SsdpAnswerCheck check = CheckSsdpAnswer(
      Answer("200", "uuid:1::URN:SCHEMAS-UPNP-ORG:SERVICE:WANPPPCONNECTION:1", ok), gateway, Ipv4Targets());
  EXPECT_EQ(check.wanted, (std::vector<std::string>{"WANPPPConnection:1", "WANIPConnection:1"}));
  check = CheckSsdpAnswer(Answer("200", igd + " urn:schemas-upnp-org:service:WANPPPConnection:1", ok), gateway,
                          Ipv4Targets());
  EXPECT_EQ(check.wanted, (std::vector<std::string>{"WANIPConnection:1", "WANPPPConnection:1"}));
}

std::string Service(const std::string& type, const std::string& control) {
  return "<service><serviceType>" + type + "</serviceType><controlURL>" + control + "</controlURL></service>";
}

TEST(DeviceDescriptionTest, ChoosesTheLastMatchingServiceAndChecksItsAddress) {
  const PackedAddress sender = ParseAddress("192.168.1.1", 1900);
  const std::vector<std::string> wanted = {"WANIPConnection:1", "WANPPPConnection:1"};
  const std::string ip = "urn:schemas-upnp-org:service:WANIPConnection:1";
  const std::string ppp = "urn:schemas-upnp-org:service:WANPPPConnection:1";
  const std::string location = "http://192.168.1.1:5000/rootDesc.xml";
  struct Case {
    std::string description;
    std::string control;
    std::string service;
    std::string rejection;
  } cases[] = {
      {"<URLBase>http://192.168.1.1:5000/</URLBase>" + Service(ip, "/ctl/IPConn"),
       "http://192.168.1.1:5000/ctl/IPConn", "WANIPConnection:1", ""},
      {Service(ip, "/ctl/IPConn"), "http://192.168.1.1:5000/ctl/IPConn", "WANIPConnection:1", ""},
      {Service(ppp, "/ppp") + Service(ip, "/ip"), "http://192.168.1.1:5000/ip", "WANIPConnection:1", ""},
      {Service("URN:Schemas-UPnP-Org:Service:WANIPConnection:1v2", "/x"), "http://192.168.1.1:5000/x",
       "WANIPConnection:1", ""},
      {Service("urn:schemas-upnp-org:service:WANIPConnection:", "/x"), "", "",
       "could not find control URL in command details XML"},
      {Service(ip, "/ip") + Service(ppp, ""), "", "", "could not find control URL in command details XML"},
      {"<URLBase>ftp://192.168.1.1/</URLBase>" + Service(ip, "/ip"), "", "",
       "control URL has protocol other than http or https"},
      // The description may not point the commands at another host.
      {"<URLBase>http://192.168.1.9:5000/</URLBase>" + Service(ip, "/ip"), "", "",
       "control URL does not match router address"},
      {"<URLBase>http://192.168.1.1:5000/:cookie:a=b</URLBase>" + Service(ip, "/ip"),
       "http://192.168.1.1:5000/", "WANIPConnection:1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const UpnpServiceChoice choice = ChooseUpnpService(c.description, location, wanted, sender);
    EXPECT_EQ(choice.rejection, c.rejection);
    EXPECT_EQ(choice.controlUrl, c.control);
    EXPECT_EQ(choice.service, c.service);
  }
  // The same description is refused when the answer came from elsewhere.
  EXPECT_EQ(ChooseUpnpService(Service(ip, "/ip"), location, wanted, ParseAddress("192.168.1.7", 1900)).rejection,
            "control URL does not match router address");
}

TEST(UpnpMappingDescriptionTest, CutThenBlanksBecomeUnderscores) {
  EXPECT_EQ(UpnpMappingDescription("Brindlehost web server on port eighty!!"), "Brindlehost_web_server_on_port_e");
  EXPECT_EQ(UpnpMappingDescription("a\tb\r\nc"), "a____b__c");
  const std::string cut = UpnpMappingDescription(std::string(31, 'x') + "\xC3\xA9");
  EXPECT_EQ(cut.size(), 32u);
  EXPECT_EQ(cut.back(), '\xC3');
}

}  // namespace
}  // namespace bh
