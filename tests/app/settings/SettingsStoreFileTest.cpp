#include "app/settings/SettingsStoreFile.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ValueStream.h"
#include "files/stream/ZlibStream.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using Kind = StoreLoadResult::Kind;

IFactory& Root() { return *ServiceRegistry::GetFactory(service::kRoot); }

InterfacePtr<IObj> MakeStoreObject(int salt) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kContainerObjectType));
  properties.Set(Value(HashName("name")), Value(HashName("settings")));
  InterfacePtr<IObj> object = CreateObject(Root(), std::move(properties), {});
  IProp* props = CastTo<IProp>(object.Get());
  // Enough varied data for two compression passes and several check blocks.
  uint64_t state = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(salt);
  for (uint32_t i = 0; i < 1800; ++i) {
    std::string text;
    for (int j = 0; j < 20; ++j) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += std::to_string(state >> 40);
    }
    props->Set(Value(i), Value(std::move(text)));
  }
  props->Set(Value("secret"), Value("password"));
  return object;
}

bool SameProperties(IObj* a, IObj* b) {
  PropertyMap left, right;
  CastTo<IProp>(a)->ForEach(0, [&](const Value& k, const Value& v) { left.Set(k, v); });
  CastTo<IProp>(b)->ForEach(0, [&](const Value& k, const Value& v) { right.Set(k, v); });
  if (left.size() != right.size()) return false;
  for (const auto& [k, v] : left) {
    if (!(right.Get(k) == v)) return false;
  }
  return true;
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Bytes of a store whose chain is cut short or fed what it should not hold.
std::string Framed(const std::string& name, const std::function<void(IStrm&)>& fill, bool compress) {
  MemoryStream out;
  {
    ScramblingStream scrambler(out, StoreScramblingKeyText());
    StreamSHA1HashVerifier verifier(scrambler, StoreKeyName(name), kStoreBlockSize);
    if (compress) {
      ZlibStream zlib(verifier);
      fill(zlib);
      zlib.Deflate(true);
    } else {
      fill(verifier);
    }
    verifier.Flush();
  }
  return out.Buffer();
}

class SettingsStoreFileTest : public ::testing::Test {
 protected:
  StoreLoadResult Load(IObj* target, bool useLastGood = false, std::string name = "settings") {
    StoreLoadRequest request;
    request.folder = folder.Path({"store"});
    request.name = std::move(name);
    request.factory = &Root();
    if (target) request.targets.push_back(target);
    request.useLastGood = useLastGood;
    return ReadStoreFile(request);
  }

  test::TempFolder folder;
};

TEST_F(SettingsStoreFileTest, WrittenStoresReadBackWithAPrivateLastGoodCopy) {
  InterfacePtr<IObj> saved = MakeStoreObject(1);
  WriteStoreFile(folder.Path({"store"}), "settings", {saved.Get()});
  const std::string first = folder.Read("store/settings.dat");
  EXPECT_GT(first.size(), 2u * kStoreBlockSize) << "the test wants several blocks";
  EXPECT_EQ(ModeOf(folder.Text("store/settings.dat")), 0600u);
  EXPECT_FALSE(folder.Exists("store/settings.dat.tmp"));

  InterfacePtr<IObj> loaded = MakeStoreObject(2);
  const StoreLoadResult result = Load(loaded.Get());
  ASSERT_EQ(result.kind, Kind::Loaded) << result.message;
  EXPECT_TRUE(SameProperties(saved.Get(), loaded.Get()));
  EXPECT_EQ(folder.Read("store/settings.lastloadok.dat"), first);
  EXPECT_EQ(ModeOf(folder.Text("store/settings.lastloadok.dat")), 0600u);

  // The same objects again: other salt, other bytes, the same contents.
  WriteStoreFile(folder.Path({"store"}), "settings", {saved.Get()});
  EXPECT_NE(folder.Read("store/settings.dat"), first);
  InterfacePtr<IObj> again = MakeStoreObject(3);
  ASSERT_EQ(Load(again.Get()).kind, Kind::Loaded);
  EXPECT_TRUE(SameProperties(saved.Get(), again.Get()));

  // A load of the last-good copy does not rewrite it.
  folder.Write("store/settings.lastloadok.dat", first);
  ASSERT_EQ(Load(again.Get(), true).kind, Kind::Loaded);
  EXPECT_EQ(folder.Read("store/settings.lastloadok.dat"), first);

  // A temporary file left with wide access by someone else is narrowed.
  folder.Write("store/settings.dat.tmp", "old");
  chmod(folder.Text("store/settings.dat.tmp").c_str(), 0644);
  WriteStoreFile(folder.Path({"store"}), "settings", {saved.Get()});
  EXPECT_EQ(ModeOf(folder.Text("store/settings.dat")), 0600u);
}

TEST_F(SettingsStoreFileTest, DamageIsNamedByTheFailingCheck) {
  InterfacePtr<IObj> saved = MakeStoreObject(1);
  WriteStoreFile(folder.Path({"store"}), "settings", {saved.Get()});
  const std::string good = folder.Read("store/settings.dat");
  std::string flipped = good;
  flipped[ScramblingStream::kSaltSize + 4 + 100] ^= 0x01;  // a data byte of the first block
  std::string lateFlip = good;
  lateFlip[good.size() - 30] ^= 0x80;  // a data byte of the last block
  const std::string notGzip = Framed("settings", [](IStrm& s) { s.Write(std::string(100, 'x')); }, false);
  const std::string unknownClass = Framed(
      "settings",
      [](IStrm& s) {
        ValueWriter writer(s);
        writer.WriteValue(Value(kTypeKey));
        writer.WriteValue(Value(0x1234u));
        writer.WriteValue(Value(ValueType::End));
        writer.WriteValue(Value(ValueType::End));
      },
      true);
  const std::string noRecord = Framed(
      "settings", [](IStrm& s) { ValueWriter(s).WriteValue(Value(ValueType::End)); }, true);
  const std::string otherStoreKey = Framed(
      "colors", [](IStrm& s) { ValueWriter(s).WriteValue(Value(ValueType::End)); }, true);
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
    std::string message;
  } cases[] = {
      {"flipped byte in a block", flipped, Kind::Failed, "File data is corrupt (5d)"},
      {"flipped byte in the last block", lateFlip, Kind::Failed, "File data is corrupt (5d)"},
      {"zero-length file", "", Kind::Failed, "File data is corrupt (4c)"},
      {"cut inside a block", good.substr(0, good.size() / 2), Kind::Failed, "File data is corrupt (4c)"},
      {"not gzip inside the blocks", notGzip, Kind::Failed, "File data is corrupt (3f)"},
      {"unknown class", unknownClass, Kind::Failed, "File data is corrupt (2c)"},
      {"another store's key", otherStoreKey, Kind::Failed, "File data is corrupt (5d)"},
      {"no record", noRecord, Kind::Fresh, "Configuration file is empty, starting fresh"},
  };
  for (const Case& c : cases) {
    folder.Write("store/settings.dat", c.bytes);
    const StoreLoadResult result = Load(nullptr);
    EXPECT_EQ(result.kind, c.kind) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
  }
  // A failed load never touches the last-good copy.
  EXPECT_FALSE(folder.Exists("store/settings.lastloadok.dat"));

  std::remove(folder.Text("store/settings.dat").c_str());
  EXPECT_EQ(Load(nullptr).message, "Configuration file not found, starting fresh");
  StoreLoadRequest missingFolder;
  missingFolder.folder = folder.Path({"nowhere", "store"});
  missingFolder.name = "settings";
  missingFolder.factory = &Root();
  EXPECT_EQ(ReadStoreFile(missingFolder).message, "Configuration folder not found, starting fresh");
}

TEST_F(SettingsStoreFileTest, EmptyTopListWritesAnEmptyFileAndExtraRecordsAreNotRead) {
  WriteStoreFile(folder.Path({"store"}), "settings", {});
  EXPECT_TRUE(folder.Read("store/settings.dat").empty());
  EXPECT_EQ(Load(nullptr).message, "File data is corrupt (4c)");

  InterfacePtr<IObj> a = MakeStoreObject(1);
  InterfacePtr<IObj> b = MakeStoreObject(2);
  WriteStoreFile(folder.Path({"store"}), "settings", {a.Get(), b.Get()});
  InterfacePtr<IObj> target = MakeStoreObject(3);
  ASSERT_EQ(Load(target.Get()).kind, Kind::Loaded);
  EXPECT_TRUE(SameProperties(a.Get(), target.Get()));
  // Without a target the builder makes the object, which is then the result.
  EXPECT_EQ(Load(nullptr).kind, Kind::Loaded);
}

}  // namespace
}  // namespace bh
