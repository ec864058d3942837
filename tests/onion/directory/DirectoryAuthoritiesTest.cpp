// The authority list file and the authority objects.
#include "onion/directory/DirectoryAuthorities.h"

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {
namespace {

std::string V4(const PropertyMap& record) { return FormatEndpoint(record.GetById(dirkey::kLocation4).GetString()); }

TEST(DirectoryAuthoritiesTest, ListRecords) {
  const std::string a = "one\n" + std::string(40, 'A') + "\n" + std::string(40, 'B') + "\n";
  const std::string b = "two\n" + std::string(40, 'C') + "\n" + std::string(40, 'D') + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> v4;
  };
  const Case cases[] = {
      {"one blank line", a + "1.2.3.4:80\n\n" + b + "5.6.7.8:443\n", {"1.2.3.4:80", "5.6.7.8:443"}},
      {"two blank lines, CR LF", "\r\n" + a + "1.2.3.4:80\r\n\r\n\r\n" + b + "5.6.7.8:443", {"1.2.3.4:80", "5.6.7.8:443"}},
      {"only IPv6", a + "[2001:db8::1]:80\n\n" + b + "5.6.7.8:443\n", {"5.6.7.8:443"}},
      {"second IPv4 kept", a + "1.2.3.4:80\n1.2.3.5:81\n", {"1.2.3.5:81"}},
      {"host name ignored", a + "example.org:80\n1.2.3.4:80\n", {"1.2.3.4:80"}},
      {"blank digest line", "one\n" + std::string(40, 'A') + "\n\n" + b + "5.6.7.8:443\n", {"5.6.7.8:443"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PropertyMap> records = ReadAuthorityList(c.text);
    std::vector<std::string> got;
    for (const PropertyMap& r : records) got.push_back(V4(r));
    EXPECT_EQ(got, c.v4);
  }
  const std::vector<PropertyMap> records = ReadAuthorityList(a + "1.2.3.4:80\n[2001:db8::1]:80\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].GetById(dirkey::kIdHash).GetString(), std::string(20, '\xAA'));
  EXPECT_EQ(records[0].GetById(BH_ID("idhash2")).GetString(), std::string(20, '\xBB'));
  EXPECT_EQ(records[0].GetById(dirkey::kLocation6).GetString().size(), 18u);
}

// Every record of the built-in list makes an authority: two 20-byte digests,
// a public IPv4 directory address and, where given, a public IPv6 one; no
// identity twice, and enough authorities for the scheduler to download.
TEST(DirectoryAuthoritiesTest, BuiltInListIsWellFormed) {
  ASSERT_EQ(std::getenv(kTorDirectoriesVariable), nullptr);
  const std::string text = BuiltInAuthorityList();
  size_t written = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\n\n", at);
    if (text.find_first_not_of("\n", at) < (end == std::string::npos ? text.size() : end)) ++written;
    at = end == std::string::npos ? text.size() : end + 2;
  }
  const std::vector<PropertyMap> records = ReadAuthorityList(text);
  EXPECT_EQ(records.size(), written);
  EXPECT_GE(records.size(), 3u);
  std::set<std::string> identities;
  for (const PropertyMap& r : records) {
    EXPECT_EQ(r.GetById(dirkey::kIdHash).GetString().size(), 20u);
    EXPECT_EQ(r.GetById(BH_ID("idhash2")).GetString().size(), 20u);
    EXPECT_TRUE(identities.insert(r.GetById(dirkey::kIdHash).CopyString()).second);
    const std::string v4 = r.GetById(dirkey::kLocation4).CopyString();
    EXPECT_TRUE(IsPackedIpv4(v4) && IsPublicAddress(v4) && PackedPort(v4) != 0) << FormatEndpoint(v4);
    const std::string v6 = r.GetById(dirkey::kLocation6).CopyString();
    EXPECT_TRUE(v6.empty() || (IsPackedIpv6(v6) && IsPublicAddress(v6))) << FormatEndpoint(v6);
  }
}

TEST(DirectoryAuthoritiesTest, ListObjectFillsOnceAndPassesRunningOn) {
  PropertyMap properties;
  properties.SetById(dirkey::kType, Value(BH_ID("directory_authorities")));
  CreatedObject made = MakeObject<DirectoryAuthorities>(std::move(properties), ConstructionStack{});
  CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
  IChildList* list = CastTo<IChildList>(made.object.Get());
  const int32_t count = list->Count();
  ASSERT_GE(count, 3);
  IProp* first = CastTo<IProp>(list->Data()[0].Get());
  EXPECT_EQ(first->Get(Value(dirkey::kDStatus)).GetString(), "Need cert");
  EXPECT_EQ(first->Get(Value(dirkey::kSName)), first->Get(Value(dirkey::kLocation4)));
  EXPECT_EQ(first->Get(Value(dirkey::kSavedKeys)).GetUInt32List().size(), 10u);

  CastTo<IProp>(made.object.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  for (const auto& child : list->Data()) EXPECT_TRUE(CastTo<IProp>(child.Get())->Get(Value(BH_ID("running"))).IsTrue());
  // The same truth again leaves the children alone.
  first->Set(Value(BH_ID("running")), Value());
  CastTo<IProp>(made.object.Get())->Set(Value(BH_ID("running")), Value(int32_t{2}));
  EXPECT_FALSE(first->Get(Value(BH_ID("running"))).IsTrue());

  // Finishing again with children present reads nothing more.
  CastTo<ISetup>(made.object.Get())->Finish(PropertyMap(), ConstructionStack{});
  EXPECT_EQ(list->Count(), count);
  CastTo<ISetup>(made.object.Get())->Destroy(PropertyMap());
}

}  // namespace
}  // namespace bh
