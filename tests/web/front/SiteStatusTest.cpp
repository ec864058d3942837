// The site front's computed status properties against a stand-in ports
// service.
#include <gtest/gtest.h>

#include "core/object/IMsg.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "tests/web/front/SiteFrontFixture.h"
#include "web/WebIds.h"

namespace bh {
namespace {

using namespace front;

using ids::kListenEntries;
using ids::kHttpPort;
using ids::kPortsStatus;
using ids::kIsPendingStatus;
using ids::kStatus;
using ids::kSiteError;

class SiteStatusTest : public test::SiteFrontTest {
 protected:
  SiteStatusTest() {
    ports = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetServiceObject(ServiceSlot::Ports, ports.Get());
  }
  ~SiteStatusTest() override {
    SetServiceObject(ServiceSlot::Ports, nullptr);
    DestroyObject(ports.Get());
  }
  void Listener(const std::string& entry, const char* error, const char* status) {
    ContainerObject::Create(MakePropertyMap(Value(HashName("entry")), Value(entry), Value(HashName("error")),
                                            Value(error), Value(HashName("status")), Value(status)),
                            ConstructionStack{ports});
  }
  InterfacePtr<IObj> ports;
};

const std::string kEntry = PackAddress(std::string("\xc0\x00\x02\x07", 4), 80);

TEST_F(SiteStatusTest, NoPorts) {
  MakeSite();
  EXPECT_EQ(Prop(kPortsStatus), Value("No Ports Available For Incoming Connections"));
  EXPECT_EQ(Prop(kIsPendingStatus), Value(int32_t{0}));
  EXPECT_EQ(Prop(kStatus), Value(""));
  EXPECT_EQ(Prop(kReadySince).IsEmpty(), true);
  EXPECT_EQ(Prop(kSslRedir), Value(int32_t{1}));
  EXPECT_EQ(Prop(HashName("ready")), Value(int32_t{0}));
}

TEST_F(SiteStatusTest, ListeningAndFailingPorts) {
  MakeSite();
  Prop(kListenEntries, Value(StringList{kEntry}));
  Prop(kHttpPort, Value(80u));
  EXPECT_EQ(Prop(kPortsStatus), Value("Listening For HTTP Connections On 192.0.2.7:80"));
  Prop(kHttpsPort, Value(443u));
  EXPECT_EQ(Prop(kPortsStatus), Value("Listening For Connections On 192.0.2.7:80"));
  Prop(kHttpsPort, Value());

  EXPECT_EQ(Prop(kStatus), Value("")) << "unknown to the ports service, not running";
  Listener(kEntry, "", "Listening");
  EXPECT_EQ(Prop(kStatus), Value("Listening"));
  EXPECT_EQ(Prop(kIsPendingStatus), Value(int32_t{1}));

  const std::string failing = PackAddress(std::string("\xc0\x00\x02\x08", 4), 80);
  Prop(kListenEntries, Value(StringList{failing}));
  Listener(failing, "Address in use", "");
  EXPECT_EQ(Prop(kStatus), Value("Incoming Port Error: 192.0.2.8:80 - Address in use"));
  EXPECT_EQ(Prop(kIsPendingStatus), Value(int32_t{0}));
}

TEST_F(SiteStatusTest, DdnsErrorAndStartUp) {
  StartSite();
  Prop(kListenEntries, Value(StringList{kEntry}));
  Prop(kHttpPort, Value(80u));
  Listener(kEntry, "", "");
  PropertyMap ddns;
  ddns.Set(Value("last_error"), Value("no answer"));
  Prop(kDdnsStatus4, Value(ddns));
  const std::string status = Prop(kStatus).GetString();
  EXPECT_EQ(status.rfind("DDNS Update Error: no answer @ ", 0), 0u) << status;
  Prop(kDdnsStatus4, Value());
  EXPECT_EQ(Prop(kSiteError).GetString().rfind("Initializing (", 0), 0u) << "just became ready";
  (*clock).Advance(31'000'000'000ull);
  EXPECT_TRUE(Prop(kSiteError).IsEmpty());
}

TEST(ListenEntryTextTest, Forms) {
  EXPECT_EQ(ListenEntryText(kEntry), "192.0.2.7:80");
  EXPECT_EQ(ListenEntryText(ParseAddress("2001:db8::1", 8443)), "[2001:db8::1]:8443");
  const std::string onion = std::string(32, '\0') + std::string("\x01\xbb", 2);
  EXPECT_EQ(ListenEntryText(onion), std::string(52, 'a') + ":443");
  EXPECT_EQ(ListenEntryText("abc"), "");
}

// A stand-in dynamic-DNS service that keeps the messages it is sent.
class RecordingDdns : public ContainerObject {
 public:
  Value Handle(const Value& message, const Value&) override {
    messages.push_back(message);
    return Value();
  }
  std::vector<Value> messages;
};

TEST_F(SiteStatusTest, StartingClearsOldFailuresAndAsksForAnAddressRefresh) {
  InterfacePtr<IObj> ddnsRef = MakeObject<RecordingDdns>(PropertyMap(), ConstructionStack{}).object;
  auto* ddns = dynamic_cast<RecordingDdns*>(CastTo<IMsg>(ddnsRef.Get()));
  ASSERT_TRUE(ddns);
  SetServiceObject(ServiceSlot::Ddns, ddnsRef.Get());
  MakeSite();
  const PropertyMap failed = test::Map({{"last_error", "timeout"}, {"last_error_time", "1700000000"}});
  const PropertyMap fine = test::Map({{"last_error", ""}, {"last_change_ok_time", "1700000000"}});
  Prop(kAcmeStatus, Value(fine));
  Prop(kDdnsStatus4, Value(failed));
  Prop(kDdnsStatus6, Value(fine));
  StartSite();
  EXPECT_TRUE(Prop(kAcmeStatus).GetMap().size() == 0u) << "the certificate status is always cleared";
  EXPECT_TRUE(Prop(kDdnsStatus4).GetMap().size() == 0u) << "a failed update is forgotten";
  EXPECT_EQ(Prop(kDdnsStatus6).GetMap(), fine) << "a good one stays";
  ASSERT_EQ(ddns->messages.size(), 1u);
  EXPECT_EQ(ddns->messages[0], Value(kMsgDdnsRefresh));

  // Started again without the service: nothing to tell, nothing breaks.
  Prop(kRunning, Value());
  SetServiceObject(ServiceSlot::Ddns, nullptr);
  Prop(kDdnsStatus6, Value(failed));
  StartSite();
  EXPECT_TRUE(Prop(kDdnsStatus6).GetMap().size() == 0u);
  EXPECT_EQ(ddns->messages.size(), 1u);
  DestroyObject(ddnsRef.Get());
}

}  // namespace
}  // namespace bh
