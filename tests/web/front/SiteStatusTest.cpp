// The site front's computed status properties against a stand-in ports
// service.
#include <gtest/gtest.h>

#include "core/registry/ServiceSlots.h"
#include "tests/web/front/SiteFrontFixture.h"

namespace bh {
namespace {

using namespace front;

constexpr uint32_t kListenEntries = 0xbea4eaadu;
constexpr uint32_t kHttpPort = 0x401aa089u;
constexpr uint32_t kPortsStatus = 0xf280c080u;
constexpr uint32_t kAllIsWell = 0x8d2e83c8u;
constexpr uint32_t kStatus = 0x1c8a8d49u;
constexpr uint32_t kShortStatus = 0xbfe70fbcu;
constexpr uint32_t kDdnsStatus4 = 0xf6e5c425u;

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
  EXPECT_EQ(Prop(kAllIsWell), Value(int32_t{0}));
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
  EXPECT_EQ(Prop(kAllIsWell), Value(int32_t{1}));

  const std::string failing = PackAddress(std::string("\xc0\x00\x02\x08", 4), 80);
  Prop(kListenEntries, Value(StringList{failing}));
  Listener(failing, "Address in use", "");
  EXPECT_EQ(Prop(kStatus), Value("Incoming Port Error: 192.0.2.8:80 - Address in use"));
  EXPECT_EQ(Prop(kAllIsWell), Value(int32_t{0}));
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
  EXPECT_EQ(Prop(kShortStatus).GetString().rfind("Initializing (", 0), 0u) << "just became ready";
  (*clock).Advance(31'000'000'000ull);
  EXPECT_TRUE(Prop(kShortStatus).IsEmpty());
}

TEST(ListenEntryTextTest, Forms) {
  EXPECT_EQ(ListenEntryText(kEntry), "192.0.2.7:80");
  EXPECT_EQ(ListenEntryText(ParseAddress("2001:db8::1", 8443)), "[2001:db8::1]:8443");
  const std::string onion = std::string(32, '\0') + std::string("\x01\xbb", 2);
  EXPECT_EQ(ListenEntryText(onion), std::string(52, 'a') + ":443");
  EXPECT_EQ(ListenEntryText("abc"), "");
}

}  // namespace
}  // namespace bh
