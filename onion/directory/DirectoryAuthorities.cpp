#include "onion/directory/DirectoryAuthorities.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text/HexEncode.h"
#include "base/text/TextCutting.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr uint32_t kAuthoritiesType = BH_ID("directory_authorities");
constexpr uint32_t kAuthorityType = BH_ID("directory_authority");
constexpr uint32_t kIdHash2 = BH_ID("idhash2");
constexpr uint32_t kRunningKey = BH_ID("running");

const ClassRegistration kAuthoritiesRegistration(service::kTor, kAuthoritiesType, MakeObject<DirectoryAuthorities>);
const ClassRegistration kAuthorityRegistration(service::kTor, kAuthorityType, MakeObject<DirectoryAuthority>);

// The current directory authorities of the Tor network: a name, the
// identity digest of the authority's v3 key, its relay identity digest and
// its addresses.
constexpr char kBuiltInList[] = R"(moria1
F533C81CEF0BC0267857C99B2F471ADF249FA232
1A25C6358DB91342AA51720A5038B72742732498
128.31.0.24:9231

tor26
14C131DFC5C6F93646BE72FA1401C02A8DF2E8B4
FAA4BCA4A6AC0CB4CF2F8E64F0CF7B1F0D5F4E2A
217.196.147.77:80
[2a02:16a8:662:2203::1]:80

dizum
E8A9C45EDE6D711294FADF8E7951F4DE6CA56B58
7EA6EAD6FD83083C538F44038BBFA077587DD755
45.66.35.11:80
[2a09:61c0::1337]:80

gabelmoo
ED03BB616EB2F60BEC80151114BB25CEF515B226
F2044413DAC2E02E3D6BCF4735A19BCA1DE97281
131.188.40.189:80
[2001:638:a000:4140::ffff:189]:80

dannenberg
0232AF901C31A04EE9848595AF9BB7620D4C5B2E
7BE683E65D48141321C5ED92F075C55364AC7123
193.23.244.244:80
[2001:678:558:1000::244]:80

maatuska
49015F787433103580E3B66A1707A00E60F2D15B
BD6A829255CB08E66FBE7D3748363586E46B3810
171.25.193.9:443
[2001:67c:289c::9]:443

longclaw
23D15D965BC35114467363C165C4F724B64B4F66
74A910646BCEEFBCD2E874FC1DC997430F968145
199.58.81.140:80

bastet
27102BC123E7AF1D4741AE047E160C91ADC76B21
24E2F139121D4394C54B5BCC368B3B411857C413
204.13.164.118:80
[2620:13:4000:6000::1000:118]:80
)";

}  // namespace

std::vector<PropertyMap> ReadAuthorityList(std::string_view text) {
  std::vector<PropertyMap> out;
  TextSpan cursor(text);
  while (!cursor.empty()) {
    TextSpan line = TrimBlanks(TakeLine(cursor));
    if (line.empty()) continue;  // blank lines before a record
    const TextSpan id = TrimBlanks(TakeLine(cursor));
    if (id.empty()) continue;
    const TextSpan id2 = TrimBlanks(TakeLine(cursor));
    if (id2.empty()) continue;
    PropertyMap record;
    record.SetById(dirkey::kType, Value(kAuthorityType));
    record.SetById(dirkey::kIdHash, Value(HexDecode(id.View())));
    record.SetById(kIdHash2, Value(HexDecode(id2.View())));
    std::string v4;
    std::string v6;
    while (!cursor.empty()) {
      line = TrimBlanks(TakeLine(cursor));
      if (line.empty()) break;
      std::string address = ParseEndpoint(line.View(), 0);
      if (IsPackedIpv4(address)) v4 = std::move(address);
      if (IsPackedIpv6(address)) v6 = std::move(address);
    }
    if (v4.empty()) continue;
    record.SetById(dirkey::kLocation4, Value(std::move(v4)));
    record.SetById(dirkey::kLocation6, Value(std::move(v6)));
    out.push_back(std::move(record));
  }
  return out;
}

std::string BuiltInAuthorityList() {
  if (const char* path = std::getenv(kTorDirectoriesVariable); path != nullptr && *path != '\0') {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return kBuiltInList;
}

Value DirectoryAuthorities::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case dirkey::kDName: return Value("Authority Servers");
    case dirkey::kSName: return Value(int32_t{1});
    case dirkey::kSavedKeys: return Value(UInt32List{dirkey::kType});
    default: return ContainerObjectBase::Get(key);
  }
}

void DirectoryAuthorities::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  const ObjectList children = Data();
  for (const auto& child : children) {
    if (IProp* properties = CastTo<IProp>(child.Get())) properties->Set(Value(kRunningKey), newValue);
  }
}

void DirectoryAuthorities::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ContainerObjectBase::Finish(std::move(remaining), stack);
  if (Count() != 0) return;  // restored from the saved state
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (factory == nullptr) return;
  const ConstructionStack own{InterfacePtr<IObj>(Identity())};
  for (PropertyMap& record : ReadAuthorityList(BuiltInAuthorityList())) CreateObject(*factory, std::move(record), own);
}

Value DirectoryAuthority::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case dirkey::kSName: return ContainerObjectBase::Get(Value(dirkey::kLocation4));
    case dirkey::kSavedKeys:
      return Value(UInt32List{dirkey::kType, dirkey::kIdHash, kIdHash2, dirkey::kLocation4, dirkey::kLocation6,
                              authkey::kSigningPubKey, authkey::kCertTime, authkey::kCertExpTime,
                              BH_ID("consensus_attempt_time"), BH_ID("cert_attempt_time")});
    case dirkey::kDName: {
      const std::string location = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
      return Value(ValueList{Value(StringList{CountryCodeOfAddress(location)}), Value(FormatEndpoint(location))});
    }
    case dirkey::kDStatus:
      return Value(ContainerObjectBase::Get(Value(authkey::kSigningPubKey)).IsTrue() ? "OK" : "Need cert");
    case BH_ID("tt_name"): {
      const std::string location = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
      std::string text = FormatEndpoint(location);
      if (const std::string& country = CountryNameOfAddress(location); !country.empty()) text += "\n" + country;
      return Value(std::move(text));
    }
    default: return ContainerObjectBase::Get(key);
  }
}

Value DirectoryAuthority::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() == BH_ID("on_cert")) {
    AuthorityCertParser(this, argument.GetString());
    return Value(int32_t{0});
  }
  return Value(ValueType::Absent);
}

}  // namespace bh
