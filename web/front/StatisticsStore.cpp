#include "web/front/StatisticsStore.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IOwned.h"
#include "core/object/SmallCallables.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ValueStream.h"
#include "files/stream/ZlibStream.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "web/front/SiteLog.h"

namespace bh {

namespace {

constexpr uint32_t kStoreAppRunState = HashName("load_status");
constexpr uint32_t kStoreConfigPath = HashName("config_path");

}  // namespace

std::string StatisticsKeyText(const std::string& storeName) { return storeName + "/st"; }

std::string EncodeStatisticsFile(const std::string& storeName, const PropertyMap& map) {
  MemoryStream out;
  {
    StreamSHA1HashVerifier verifier(out, StatisticsKeyText(storeName), kStatisticsBlockSize);
    ZlibStream zlib(verifier);
    ValueWriter writer(zlib);
    writer.WriteValueMap(map);
    zlib.Deflate(true);
    verifier.Flush();
  }
  return out.ReadAll();
}

PropertyMap DecodeStatisticsFile(const std::string& storeName, const std::string& bytes) {
  MemoryReadStream in(bytes);
  StreamSHA1HashVerifier verifier(in, StatisticsKeyText(storeName), kStatisticsBlockSize);
  ZlibStream zlib(verifier);
  ValueReader reader(zlib);
  return reader.ReadValueMap();
}

StatisticsStore::~StatisticsStore() {
  *alive_ = false;
  pendingSave_ = nullptr;
  if (auto unsubscribe = std::exchange(unsubscribe_, nullptr)) unsubscribe();
}

ComponentPath StatisticsStore::StorePath() {
  ComponentPath path;
  IObj* app = GetAppObject();
  if (auto* props = CastTo<IProp>(app)) {
    const Value parts = props->Get(Value(kStoreConfigPath));
    for (const std::string& part : parts.GetStringList()) path.push_back(part);
  }
  path.insert(path.end(), {"0_storage", "statistics", storeName_ + ".dat"});
  return path;
}

void StatisticsStore::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ContainerObjectBase::Finish(std::move(remaining), stack);
  if (auto* app = CastTo<IKeyObs>(GetAppObject())) {
    IPropObs* listener = this;
    app->AddKeyListener(Value(kStoreAppRunState), listener);
    InterfacePtr<IObj> appRef(GetAppObject());
    unsubscribe_ = [appRef, listener] {
      if (auto* keys = CastTo<IKeyObs>(appRef.Get())) keys->RemoveKeyListener(Value(kStoreAppRunState), listener);
    };
  }
  ScheduleSave();
  Load();
}

void StatisticsStore::ScheduleSave() {
  const int64_t delayMs = int64_t(std::rand() % 40 + 120) * 1000;
  std::weak_ptr<bool> alive = alive_;
  pendingSave_ = PostAfterMilliseconds(delayMs, [this, alive] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    pendingSave_ = nullptr;
    SaveInBackground();
  });
}

void StatisticsStore::Load() {
  std::string bytes;
  try {
    bytes = ReadFileSync(StorePath(), 0, kNoReadLimit);
  } catch (const std::exception&) {
    return;
  }
  PropertyMap saved;
  try {
    saved = DecodeStatisticsFile(storeName_, bytes);
  } catch (const std::exception&) {
    // A damaged or foreign file: the state starts fresh and the next save
    // replaces the file.
    return;
  }
  RestoreState(saved);
}

void StatisticsStore::SaveInBackground() {
  const ComponentPath path = StorePath();
  CreateFolderPath(ParentPath(path));
  std::string bytes;
  try {
    bytes = EncodeStatisticsFile(storeName_, SaveState());
  } catch (const std::exception&) {
    ScheduleSave();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  CancelHandle write = ReplaceFileAsync(path, std::move(bytes), [this, alive](uint32_t) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    pendingSave_ = nullptr;
    ScheduleSave();
  });
  pendingSave_ = [write] { write(); };
}

void StatisticsStore::SaveNow() {
  const ComponentPath path = StorePath();
  CreateFolderPath(ParentPath(path));
  try {
    ReplaceFileSync(path, EncodeStatisticsFile(storeName_, SaveState()));
  } catch (const std::exception&) {
    // A failed final save loses only the figures since the last one.
  }
}

void StatisticsStore::OnPropertyChanged(const ObjRef<IObj>&, const Value& key, const Value& newValue, const Value&) {
  if (key != Value(kStoreAppRunState)) return;
  if (newValue.ToUInt64Or(0) != Application::kStateQuitting) return;
  if (pendingSave_) {
    InvokeOnceAndReset(pendingSave_);
    SaveNow();
  }
  InvokeOnceAndReset(unsubscribe_);
}

void StatisticsStore::EndStore() {
  InvokeOnceAndReset(unsubscribe_);
  if (pendingSave_) {
    InvokeOnceAndReset(pendingSave_);
    SaveNow();
  }
}

}  // namespace bh
