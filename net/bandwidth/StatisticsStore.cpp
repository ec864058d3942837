#include "net/bandwidth/StatisticsStore.h"

#include <cstdlib>

#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IObsProp.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "files/error/FileError.h"
#include "files/path/SafeFileName.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ValueStream.h"
#include "files/stream/ZlibStream.h"
#include "files/system/IFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "net/NetIds.h"

namespace bh {
namespace {

constexpr uint32_t kStatisticsBlockSize = 16384;
using ids::kLoadStatus;
using ids::kConfigPath;
static_assert(kLoadStatus == HashName("load_status") && kConfigPath == HashName("config_path"));
static_assert(kStatisticsInKey == HashName("in") && kStatisticsOutKey == HashName("out"));

std::string DigestKey(std::string_view storeName) { return std::string(storeName) + "bhs"; }

bool IsQuitting(const Value& status) {
  switch (status.Type()) {
    case ValueType::UInt32:
      return status.ToUInt64Or(0) == Application::kStateQuitting;
    case ValueType::UInt64:
    case ValueType::Int64:
      return uint64_t(status.ToInt64Or(0)) == Application::kStateQuitting;
    default:
      return false;
  }
}

}  // namespace

std::string EncodeStatisticsFile(std::string_view storeName, const PropertyMap& map) {
  MemoryStream out;
  StreamSHA1HashVerifier verifier(out, DigestKey(storeName), kStatisticsBlockSize);
  ZlibStream zlib(verifier);
  ValueWriter(zlib).WriteValueMap(map);
  zlib.Deflate(false);
  verifier.Flush();
  return out.Buffer();
}

std::optional<PropertyMap> DecodeStatisticsFile(std::string_view storeName, std::string_view bytes) {
  try {
    MemoryStream in{std::string(bytes)};
    StreamSHA1HashVerifier verifier(in, DigestKey(storeName), kStatisticsBlockSize);
    ZlibStream zlib(verifier);
    return ValueReader(zlib).ReadValueMap();
  } catch (const std::exception&) {
    // A digest mismatch, or blocks that verify but do not decode: the same
    // as no file.
    return std::nullopt;
  }
}

bool IsSafeStatisticsName(std::string_view storeName) {
  const std::string file = std::string(storeName) + ".dat";
  return IsValidPathComponent(file) && MakeSafeFileName(file, kSafeNameLimit) == file;
}

// Hears the application's load_status; removed before the store goes.
class StatisticsStore::AppListener final : public IPropObs {
 public:
  AppListener(StatisticsStore& store, IObj* app) : store_(store), app_(app) {
    if (IKeyObs* keys = CastTo<IKeyObs>(app_.Get())) keys->AddKeyListener(Value(kLoadStatus), self_);
  }
  ~AppListener() {
    if (IKeyObs* keys = CastTo<IKeyObs>(app_.Get())) keys->RemoveKeyListener(Value(kLoadStatus), self_);
  }
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnPropertyChanged(const ObjRef<IObj>&, const Value&, const Value& newValue, const Value&) override {
    store_.OnAppStateChanged(newValue);
  }

 private:
  StatisticsStore& store_;
  InterfacePtr<IObj> app_;
  IPropObs* const self_ = this;
};

StatisticsStore::StatisticsStore()
    : self_(std::make_shared<StatisticsStore*>(this)),
      meters_{{kStatisticsInKey, &in_}, {kStatisticsOutKey, &out_}} {}

StatisticsStore::StatisticsStore(std::vector<StatisticsMeter> meters)
    : self_(std::make_shared<StatisticsStore*>(this)), meters_(std::move(meters)) {}

StatisticsStore::~StatisticsStore() {
  *self_ = nullptr;
  if (pendingSave_) std::exchange(pendingSave_, nullptr)();
  listener_.reset();
}

ComponentPath StatisticsStore::FilePath() const {
  ComponentPath path;
  if (IProp* app = CastTo<IProp>(GetAppObject())) path = app->GetRef(Value(kConfigPath)).GetStringList();
  path.push_back("0_storage");
  path.push_back("statistics");
  path.push_back(name_ + ".dat");
  return path;
}

void StatisticsStore::Start(std::string storeName) {
  if (pendingSave_) std::exchange(pendingSave_, nullptr)();
  name_ = std::move(storeName);
  // Without a configuration folder the path would be relative: a file in
  // whatever folder the process runs in.
  fileBacked_ = IsSafeStatisticsName(name_) && FilePath().size() > 3;
  RemoveListener();
  listener_ = std::make_unique<AppListener>(*this, GetAppObject());
  ScheduleSave();
  Load();
}

void StatisticsStore::Stop() {
  RemoveListener();
  if (pendingSave_) {
    std::exchange(pendingSave_, nullptr)();
    SaveNow();
  }
}

void StatisticsStore::RemoveListener() { listener_.reset(); }

void StatisticsStore::OnAppStateChanged(const Value& status) {
  if (!IsQuitting(status)) return;
  if (pendingSave_) {
    std::exchange(pendingSave_, nullptr)();
    SaveNow();
  }
  RemoveListener();
}

void StatisticsStore::Load() {
  if (!fileBacked_) return;
  std::string bytes;
  try {
    bytes = ReadFileSync(FilePath(), 0, kNoReadLimit);
  } catch (const FileException&) {
    return;
  }
  const std::optional<PropertyMap> map = DecodeStatisticsFile(name_, bytes);
  if (!map) return;
  const uint64_t unixNow = UnixTimeNow();
  for (const StatisticsMeter& entry : meters_) {
    const Value& saved = map->Get(Value(entry.key));
    entry.meter->Restore(saved.Type() == ValueType::Map ? saved.GetMap() : PropertyMap(), unixNow);
  }
}

PropertyMap StatisticsStore::BuildSaveMap() {
  const uint32_t now = MeterNow();
  const uint64_t unixNow = UnixTimeNow();
  PropertyMap map;
  for (const StatisticsMeter& entry : meters_) map.Set(Value(entry.key), Value(entry.meter->Save(now, unixNow)));
  return map;
}

std::string StatisticsStore::Encode() {
  ComponentPath folder = FilePath();
  folder.pop_back();
  try {
    GetFileSystem().CreateDir(folder, DirCreation::WithParents);
  } catch (const FileException&) {
    // Usually there already; a write that cannot create its file fails below.
  }
  return EncodeStatisticsFile(name_, BuildSaveMap());
}

void StatisticsStore::ScheduleSave() {
  if (!fileBacked_) return;
  const uint64_t delaySeconds = 120 + uint64_t(std::rand() % 40);
  std::weak_ptr<StatisticsStore*> weak = self_;
  pendingSave_ = GetApplication().AddTimedTask(MonotonicNanoseconds() + delaySeconds * 1'000'000'000ull, [weak] {
    if (std::shared_ptr<StatisticsStore*> self = weak.lock(); self && *self) (*self)->SaveInBackground();
  });
}

void StatisticsStore::SaveInBackground() {
  pendingSave_ = nullptr;
  std::weak_ptr<StatisticsStore*> weak = self_;
  CancelHandle write = ReplaceFileAsync(FilePath(), Encode(), [weak](uint32_t) {
    if (std::shared_ptr<StatisticsStore*> self = weak.lock(); self && *self) (*self)->OnSaved();
  });
  pendingSave_ = [write] { write(); };
}

void StatisticsStore::OnSaved() {
  pendingSave_ = nullptr;
  ScheduleSave();
}

void StatisticsStore::SaveNow() {
  if (!fileBacked_) return;
  try {
    ReplaceFileSync(FilePath(), Encode());
  } catch (const FileException&) {
    // Left open by the format: the old file stays, the next run loads it.
  }
}

}  // namespace bh
