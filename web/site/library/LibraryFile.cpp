#include "web/site/library/LibraryFile.h"

#include <bit>

#include "base/misc/Random.h"
#include "base/numbers/DisplayStyle.h"
#include "core/app/Application.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/icons/ExtensionIcons.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/ILibraryIndex.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh {

using namespace library;

namespace {

bool IsSavedFileKey(uint32_t key) {
  switch (key) {
    case kName: case kSize: case kPageInfo: case kPageType: case kHasPage: case kRootVname: case kInnerId:
    case kOuterId: case kFileId: case kHashKey: case kHashRoot: case kHashField: case kNeedHash:
    case kCompleteBytes: case kBitfield: case kIncomplete: case kShareSummary: case kLmtime: case kLastReset:
    case kDevice: case kPieceSize: case kLastPieceSize:
    case 0x14c5ecfeu: case 0xb053e87au: case 0xb605ea11u: case 0xf7700810u:
      return true;
    default:
      return key >= kShared && key <= kShared + 15;
  }
}

// The id of the icon for a file name's extension.
uint32_t FileIconId(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return HashName(ExtensionIconName(extension));
}

}  // namespace

LibraryFile::~LibraryFile() {
  std::function<void()> registration = std::move(registration_);
  if (registration) registration();
}

std::string LibraryFile::DisplayName() {
  std::string name = Get(Value(kName)).GetString();
  if (Get(Value(kIncomplete)).IsTrue()) return name.size() > 78 ? name.substr(78) : std::string();
  return name;
}

std::string LibraryFile::StatusText() {
  const Value error = GetStored(kError);
  if (error.IsTrue()) {
    const ValueFunction& fn = error.GetFunction();
    return fn ? fn(Value()).GetString() : std::string();
  }
  const Value hashing = GetStored(kHashing);
  if (hashing.IsInteger() && IntOf(hashing) == 1) return "Waiting to hash...";
  if (hashing.IsInteger() && IntOf(hashing) >= 2) {
    return "Hashing " + FormatBytesWithSymbolForDisplay(2, IntOf(GetStored(kHashingBytes)));
  }
  if (Get(Value(kIncomplete)).IsTrue()) {
    const uint64_t size = static_cast<uint64_t>(IntOf(GetStored(kSize)));
    const uint64_t complete = static_cast<uint64_t>(IntOf(GetStored(kCompleteBytes)));
    return "Incomplete (" + std::to_string(complete * 100 / (size == 0 ? 1 : size)) + "% downloaded)";
  }
  return "OK";
}

Value LibraryFile::Get(const Value& key) {
  uint32_t id = 0;
  if (KeyId(key, false, id) || KeyId(key, true, id)) {
    const bool integerKey = key.IsInteger();
    Value out;
    switch (id) {
      case kSName: return Value(DisplayName());
      case kDName: return Value(ValueList{Value(ValueList{Value(FileIconId(DisplayName()))}), Value(DisplayName())});
      case kIsFile: return Value(int32_t(1));
      case kSProtection: return Value(ValueList{GetStored(kProtection), GetStored(kProtectionSub)});
      case kDProtection: return Value(ProtectionCell(*this, GetStored(kProtection), GetStored(kProtectionSub)));
      case kDColor: return Value(int32_t(81));
      case kDStatusColor:
        return GetStored(kError).IsTrue() ? Value(int32_t(87)) : Get(Value(kDColor));
      case kSStatus: {
        const Value hashing = GetStored(kHashing);
        return Value(uint32_t(hashing.IsInteger() ? IntOf(hashing) : 0));
      }
      case kDStatus: return Value(StatusText());
      default: break;
    }
    if (integerKey) {
      if (id == kFileFlag) return Value(int32_t(1));
      if (id == kSSize) return Value(uint64_t(IntOf(GetStored(kSize))));
      if (id == kDSize) return Value(FormatBytesWithSymbolForDisplay(2, IntOf(GetStored(kSize))));
      if (GetNodePathKey(*this, Identity(), id, out)) return out;
    }
  }
  return PropertyObjectBase::Get(key);
}

void LibraryFile::PostRegistration(uint32_t minMs, uint32_t spreadMask) {
  std::function<void()> previous = std::move(registration_);
  registration_ = nullptr;
  if (previous) previous();
  registrationPending_ = true;
  const uint64_t due = MonotonicNanoseconds() + (uint64_t(Random32() & spreadMask) + minMs) * 1'000'000ull;
  registration_ = GetApplication().ScheduleAt(due, [this] {
    registrationPending_ = false;
    registration_ = nullptr;
    if (ApplicationIsClosing()) return;
    if (ILibraryIndex* root = CastTo<ILibraryIndex>(GetSiteListService().Get())) {
      registration_ = root->IndexChild(Identity());
    }
  });
}

PropertyMap LibraryFile::Setup(PropertyMap properties, const ConstructionStack& stack) {
  for (const auto& [key, value] : properties) Set(key, value);
  PropertyObjectBase::Setup(PropertyMap(), stack);
  if (IProp* owner = CastTo<IProp>(OwnerOf(Identity()).Get())) {
    AddToIntProperty(*owner, Value(kFilesInner), 1);
    AddToIntPropertyFloored(*owner, kBytesInner, IntOf(Get(Value(kSize))));
  }
  if (!registrationPending_) PostRegistration(1024, 0xfff);
  return PropertyMap();
}

void LibraryFile::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  PropertyObjectBase::OnChanged(key, newValue, oldValue);
  if (!key.IsInteger()) return;
  const uint32_t id = static_cast<uint32_t>(IntOf(key));
  IProp* owner = CastTo<IProp>(OwnerOf(Identity()).Get());
  if (id == kSize && owner) AddToIntPropertyFloored(*owner, kBytesInner, IntOf(newValue) - IntOf(oldValue));
  if (IsSavedFileKey(id)) LibraryChangedFlag = 1;
  if ((id == kInnerId || id == kFileId || id == kName || id == kGroups) && owner && !registrationPending_) {
    PostRegistration(256, 0x3ff);
  }
  if (id == kBitfield) {
    const BoolList& bits = newValue.GetBoolList();
    uint64_t count = 0;
    for (bool bit : bits) count += bit ? 1 : 0;
    Set(Value(kCompletePieces), Value(count));
    if (owner) {
      const int64_t pieceSize = IntOf(Get(Value(kPieceSize)));
      uint64_t bytes = count * static_cast<uint64_t>(pieceSize);
      if (bytes != 0 && !bits.empty() && bits.back()) {
        bytes = bytes - static_cast<uint64_t>(pieceSize) + static_cast<uint64_t>(IntOf(Get(Value(kLastPieceSize))));
      }
      Set(Value(kCompleteBytes), Value(bytes));
    }
  }
}

Value LibraryFile::Handle(const Value& message, const Value&) {
  if (message == Value(kMsgRefresh)) {
    SendMessage(OwnerOf(Identity()).Get(), kMsgFullScanDeep, Value(int32_t(0)));
    return Value(int32_t(1));
  }
  if (message == Value(kMsgStop) && registrationPending_ && ApplicationIsClosing()) {
    std::function<void()> registration = std::move(registration_);
    registration_ = nullptr;
    if (registration) registration();
    registrationPending_ = false;
  }
  return Value(ValueType::Absent);
}

void LibraryFile::Destroy(PropertyMap properties) {
  LibraryChangedFlag = 1;
  if (IProp* owner = CastTo<IProp>(OwnerOf(Identity()).Get())) {
    AddToIntPropertyFloored(*owner, kBytesInner, -IntOf(Get(Value(kSize))));
    AddToIntPropertyFloored(*owner, kFilesInner, -1);
  }
  PropertyObjectBase::Destroy(std::move(properties));
  std::function<void()> registration = std::move(registration_);
  registration_ = nullptr;
  if (registration) registration();
  registrationPending_ = false;
}

}  // namespace bh
