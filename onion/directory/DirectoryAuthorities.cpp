#include "onion/directory/DirectoryAuthorities.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text/HexEncode.h"
#include "base/text/TextCutting.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "files/resources/EmbeddedResources.h"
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
  return LoadEmbeddedResource(HashName("tor_directories.txt"));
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
