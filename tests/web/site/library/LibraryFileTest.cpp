// File entries of the library: counters on their folders, pieces, and the
// display cells.
#include "base/numbers/DisplayStyle.h"
#include "files/icons/ExtensionIcons.h"
#include "tests/web/site/library/LibraryTree.h"

namespace bh::test {
namespace {

class LibraryFileTest : public LibraryTree {
 protected:
  LibraryFileTest() {
    site = Folder(root, "site1");
    page = Folder(site, "page");
  }
  InterfacePtr<IObj> File(const std::string& name, int64_t size) {
    PropertyMap properties;
    properties.Set(Value(kType), Value(kTypeFile));
    properties.Set(Value(kName), Value(name));
    properties.Set(Value(kSize), Value(size));
    return CreateObject(*ServiceRegistry::GetFactory(kLibraryService), std::move(properties), ConstructionStack{page});
  }
  InterfacePtr<IObj> site;
  InterfacePtr<IObj> page;
};

TEST_F(LibraryFileTest, FilesAndBytesClimbToTheRoot) {
  LibraryChangedFlag = 0;
  std::vector<InterfacePtr<IObj>> files;
  for (int i = 0; i < 3; ++i) files.push_back(File("f" + std::to_string(i) + ".txt", 100));
  EXPECT_EQ(LibraryChangedFlag, 1);
  for (const auto& node : {page, site, root}) {
    EXPECT_EQ(Int(node, kFilesInner), 3);
    EXPECT_EQ(Int(node, kBytesInner), 300);
  }
  Set(files[0], kSize, Value(int64_t(150)));
  EXPECT_EQ(Int(root, kBytesInner), 350);
  for (const auto& file : files) DestroyObject(file.Get());
  EXPECT_EQ(Int(root, kFilesInner), 0);
  EXPECT_EQ(Int(root, kBytesInner), 0);
  EXPECT_EQ(Int(page, kBytesInner), 0);
}

TEST_F(LibraryFileTest, PiecesGiveCompleteBytes) {
  InterfacePtr<IObj> file = File("big.bin", 9300);
  Set(file, kPieceSize, Value(int32_t(1000)));
  Set(file, kLastPieceSize, Value(int32_t(300)));
  const struct {
    BoolList bits;
    uint64_t pieces;
    uint64_t bytes;
  } table[] = {
      {{true, true, false, false, false, false, false, false, false, true}, 3, 2300},
      {{true, true, true, false, false, false, false, false, false, false}, 3, 3000},
      {{}, 0, 0},
  };
  for (const auto& row : table) {
    Set(file, kBitfield, Value(row.bits));
    EXPECT_EQ(Get(file, kCompletePieces), Value(row.pieces));
    EXPECT_EQ(Get(file, kCompleteBytes), Value(row.bytes));
  }
  DestroyObject(file.Get());
}

TEST_F(LibraryFileTest, StatusAndNameCells) {
  const std::string prefix(78, 'p');
  const struct {
    Value hashing;
    Value incomplete;
    Value error;
    int64_t complete;
    int64_t size;
    std::string status;
    int32_t colour;
  } table[] = {
      {Value(int32_t(1)), Value(int32_t(1)), Value(), 0, 10, "Waiting to hash...", 81},
      {Value(int32_t(2)), Value(), Value(), 0, 10, "Hashing " + FormatBytesWithSymbolForDisplay(2, 0), 81},
      {Value(int32_t(0)), Value(int32_t(1)), Value(), 512, 2048, "Incomplete (25% downloaded)", 81},
      {Value(), Value(int32_t(1)), Value(), 7, 0, "Incomplete (700% downloaded)", 81},
      {Value(), Value(), Value(ValueFunction([](Value) { return Value("Read failed"); })), 0, 10, "Read failed", 87},
      {Value(), Value(), Value(), 0, 10, "OK", 81},
  };
  for (const auto& row : table) {
    InterfacePtr<IObj> file = File(prefix + "movie.mp4", row.size);
    Set(file, kHashing, row.hashing);
    Set(file, kIncomplete, row.incomplete);
    Set(file, kCompleteBytes, Value(row.complete));
    Set(file, kError, row.error);
    EXPECT_EQ(Text(file, kDStatus), row.status);
    EXPECT_EQ(Int(file, kDStatusColor), row.colour);
    EXPECT_EQ(Text(file, kSName), row.incomplete.IsTrue() ? "movie.mp4" : prefix + "movie.mp4");
    DestroyObject(file.Get());
  }
  InterfacePtr<IObj> shortName = File("x", 1);
  Set(shortName, kIncomplete, Value(int32_t(1)));
  EXPECT_EQ(Text(shortName, kSName), "") << "shorter than the download prefix";
  EXPECT_EQ(Get(shortName, kIsFile), Value(int32_t(1)));
  InterfacePtr<IObj> picture = File("Photo.PNG", 1);
  EXPECT_EQ(Get(picture, kDName),
            Value(ValueList{Value(ValueList{Value(HashName(ExtensionIconName("png")))}), Value("Photo.PNG")}));
  DestroyObject(picture.Get());
  EXPECT_EQ(Get(shortName, kFile), Value(StringList{"D:", "sites", "site1", "page", "x"}));
  EXPECT_EQ(Text(shortName, kUrl), "http://site1/page/x");
  EXPECT_EQ(Text(shortName, kDProtection), "\x02Yopen_new_moderated");
  DestroyObject(shortName.Get());
}

TEST_F(LibraryFileTest, RefreshAsksTheFolderForADeepScan) {
  InterfacePtr<IObj> file = File("a.txt", 1);
  EXPECT_EQ(SendMessage(file.Get(), kMsgRefresh, Value()), Value(int32_t(1)));
  // The folder's scan is under way (its device look-up is queued).
  EXPECT_EQ(Get(page, kScanning), Value(int32_t(1)));
  EXPECT_EQ(SendMessage(file.Get(), kMsgStop, Value()).Type(), ValueType::Absent);
  SendMessage(page.Get(), kMsgStop, Value());
  EXPECT_FALSE(Get(page, kScanning).IsTrue());
  DestroyObject(file.Get());
}

}  // namespace
}  // namespace bh::test
