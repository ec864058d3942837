#include "onion/directory/DirectoryEntry.h"

#include "base/misc/Random.h"
#include "base/numbers/DisplayStyle.h"
#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "base/text/TextCutting.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/OnionUsage.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/PropIndex.h"

namespace bh::onion {

namespace {

const ClassRegistration kDirectoryEntryRegistration(service::kTor, dirkey::kEntry, MakeObject<DirectoryEntry>);

// A 32-byte key in base64. Relays may write it with "=" padding, which the
// directory's bit decoder refuses, so padding is dropped first. Anything
// but 32 bytes becomes a key no relay holds, so that a circuit to the
// relay fails its handshake instead of using a short key.
std::string DecodeKey(std::string_view text) {
  text = TrimBlankBytes(text);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string key = Base64Decode(text);
  if (key.size() != 32) key = PseudoRandomBytes(32);
  return key;
}

uint32_t NumberOr0(const Value& value) { return value.IsInteger() ? value.ToUInt32Or(0) : 0; }

}  // namespace

bool DirectoryEntry::HasMicrodescriptor() const { return Properties().GetById(dirkey::kMd).IsTrue(); }

IObj* DirectoryEntry::Owner() { return GetOwner().Get(); }

void DirectoryEntry::AddToMissingCount(int64_t delta) {
  IProp* owner = CastTo<IProp>(Owner());
  if (owner == nullptr) return;
  const Value current = owner->Get(Value(dirkey::kMissingMdCount));
  const int64_t count = current.IsInteger() ? current.ToInt64Or(0) : 0;
  owner->Set(Value(dirkey::kMissingMdCount), Value(static_cast<long long>(count + delta)));
}

void DirectoryEntry::TellDirectory() {
  IOwned* cursor = CastTo<IOwned>(Identity());
  ObjRef<IObj> directory = GetGrandOwner(cursor);
  if (IMsg* messages = CastTo<IMsg>(directory.Get())) messages->Handle(Value(dirkey::kOnNodesChanged), Value(int32_t{0}));
}

void DirectoryEntry::ReindexInOwner() {
  IPropIndex* index = CastTo<IPropIndex>(Owner());
  if (index == nullptr) return;
  // Indexed under both the old and the new values for a moment, never
  // under neither.
  ValueFunction drop([remover = index->Insert(Identity())](Value) {
    remover();
    return Value();
  });
  const Value old = Set(Value(dirkey::kIndexRemover), Value(std::move(drop)));
  if (const ValueFunction& remove = old.GetFunction()) remove(Value());
}

void DirectoryEntry::NotifyDerived(uint32_t key) { ContainerObjectBase::OnChanged(Value(key), Value(int32_t{0}), Value(int32_t{1})); }

void DirectoryEntry::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (!key.IsInteger()) return;
  switch (key.ToUInt32Or(0)) {
    case dirkey::kFlags:
      NotifyDerived(dirkey::kSFlags);
      break;
    case dirkey::kBandwidth:
      NotifyDerived(dirkey::kSBandwidth);
      if (Owner() != nullptr) TellDirectory();
      break;
    case dirkey::kIdHash:
    case dirkey::kMdHash:
    case dirkey::kLocation4:
    case dirkey::kLocation6:
    case dirkey::kNextAttemptTime:
      Set(Value(dirkey::kLocationCode), Value(CountryCodeOfAddress(Properties().GetById(dirkey::kLocation4).GetString())));
      NotifyDerived(dirkey::kSLocation);
      NotifyDerived(dirkey::kSName);
      if (Owner() != nullptr) ReindexInOwner();
      break;
    case dirkey::kMd: {
      if (Owner() == nullptr) break;
      const bool now = newValue.IsTrue();
      const bool before = oldValue.IsTrue();
      if (now && !before) {
        Set(Value(dirkey::kRetryAttemptCount), Value());
        Set(Value(dirkey::kNextAttemptTime), Value());
        AddToMissingCount(-1);
        ParseMicrodescriptor(newValue.GetString());
      } else if (!now && before) {
        Set(Value(dirkey::kRetryAttemptCount), Value());
        if (!Get(Value(dirkey::kNextAttemptTime)).IsTrue()) Set(Value(dirkey::kNextAttemptTime), Value(int32_t{1}));
        AddToMissingCount(+1);
      }
      NotifyDerived(dirkey::kSStatus);
      TellDirectory();
      break;
    }
    default:
      break;
  }
}

void DirectoryEntry::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ContainerObjectBase::Finish(std::move(remaining), stack);
  if (HasMicrodescriptor()) {
    if (!Get(Value(dirkey::kPubKey)).IsTrue()) ParseMicrodescriptor(Properties().GetById(dirkey::kMd).GetString());
  } else {
    if (!Get(Value(dirkey::kNextAttemptTime)).IsTrue()) Set(Value(dirkey::kNextAttemptTime), Value(int32_t{1}));
    AddToMissingCount(+1);
  }
  TellDirectory();
}

void DirectoryEntry::Destroy(PropertyMap properties) {
  if (!HasMicrodescriptor()) AddToMissingCount(-1);
  TellDirectory();
  ContainerObjectBase::Destroy(std::move(properties));
}

void DirectoryEntry::ParseMicrodescriptor(std::string_view text) {
  OnionUsageScope usage(12);
  constexpr std::string_view kNtor = "ntor-onion-key ";
  constexpr std::string_view kEd = "id ed25519 ";
  constexpr std::string_view kFamilyWord = "family ";
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    line = TrimBlankBytes(line);
    if (line.empty()) continue;
    if (line.substr(0, kNtor.size()) == kNtor) {
      Set(Value(dirkey::kPubKey), Value(DecodeKey(line.substr(kNtor.size()))));
    } else if (line.substr(0, kEd.size()) == kEd) {
      Set(Value(dirkey::kEdPubKey), Value(DecodeKey(line.substr(kEd.size()))));
    } else if (line.substr(0, kFamilyWord.size()) == kFamilyWord) {
      StringList family;
      std::string_view words = line.substr(kFamilyWord.size());
      while (!words.empty()) {
        const size_t blank = words.find(' ');
        const std::string_view word = words.substr(0, blank);
        words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
        if (word.size() != 41 || word[0] != '$') continue;
        std::string digest = HexDecode(word.substr(1));
        if (digest.size() == 20) family.push_back(std::move(digest));
      }
      if (!family.empty()) Set(Value(dirkey::kFamily), Value(std::move(family)));
    }
  }
}

Value DirectoryEntry::Get(const Value& key) {
  if (!key.IsInteger()) return ContainerObjectBase::Get(key);
  const PropertyMap& stored = Properties();
  const std::string& location = stored.GetById(dirkey::kLocation4).GetString();
  const bool complete = HasMicrodescriptor();
  switch (key.ToUInt32Or(0)) {
    case dirkey::kDName: return Value(FormatEndpoint(location));
    case dirkey::kSName: return stored.GetById(dirkey::kLocation4);
    case dirkey::kDStatus: return Value(complete ? "" : "Need microdescriptor");
    case dirkey::kSStatus: return Value(int32_t{complete ? 1 : 0});
    case dirkey::kDFlags: {
      if (!complete) return Value("Need microdescriptor");
      static const char* const kNames[] = {"Ex", "Fst", "Grd", "Dir", "Rn", "St", "v2"};
      const uint32_t flags = NumberOr0(stored.GetById(dirkey::kFlags));
      std::string text;
      for (int bit = 6; bit >= 0; --bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (!text.empty()) text += ' ';
        text += kNames[bit];
      }
      return Value(text);
    }
    case dirkey::kSFlags:
      return complete ? Value(NumberOr0(stored.GetById(dirkey::kFlags))) : Value(int32_t{65535});
    case dirkey::kDBandwidth: {
      const uint64_t unit = ByteStyleUsesBase1024(0) ? 1024 : 1000;
      const uint64_t kilobytes = NumberOr0(stored.GetById(dirkey::kBandwidth));
      return Value(FormatBytesForDisplay(0, static_cast<int64_t>(kilobytes * unit)));
    }
    case dirkey::kSBandwidth: return Value(NumberOr0(stored.GetById(dirkey::kBandwidth)));
    case dirkey::kDLocation:
      return Value(ValueList{Value(ValueList{Value(CountryCodeOfAddress(location))}),
                             Value(CountryNameOfAddress(location))});
    case dirkey::kSLocation: return Value(CountryNameOfAddress(location));
    case dirkey::kTtLocation: return Value(CountryCodeOfAddress(location) + " - " + CountryNameOfAddress(location));
    case dirkey::kSavedKeys:
      return Value(UInt32List{dirkey::kType, dirkey::kLocation4, dirkey::kLocation6, dirkey::kDirPort,
                              dirkey::kIdHash, dirkey::kMdHash, dirkey::kFlags, dirkey::kMd, dirkey::kPubKey,
                              dirkey::kEdPubKey, dirkey::kNextAttemptTime, dirkey::kRetryAttemptCount});
    default: return ContainerObjectBase::Get(key);
  }
}

}  // namespace bh::onion
