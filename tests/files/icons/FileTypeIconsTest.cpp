#include "files/icons/FileTypeIcons.h"

#include <string>

#include <gtest/gtest.h>

#include "TestIconSet.h"
#include "files/icons/IconSizes.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"

namespace bh {
namespace {

using test::TestIconSet;

TEST(IconSizesTest, PickedSizes) {
  struct Case {
    uint32_t request, picked;
  } picks[] = {{0, 16}, {15, 16}, {16, 16}, {31, 24}, {32, 32}, {311, 256}, {312, 312}, {10000, 312}};
  for (const Case& c : picks) EXPECT_EQ(PickIconSize(c.request), c.picked) << c.request;
  struct LargeCase {
    int32_t request;
    uint32_t picked;
  } larges[] = {{0, 16}, {15, 16}, {16, 20}, {32, 48}, {96, 112}, {311, 312}, {312, 312}, {5000, 312}, {-5, 16}};
  for (const LargeCase& c : larges) EXPECT_EQ(PickLargeIconSize(c.request), c.picked) << c.request;
  EXPECT_EQ(GetSmallIconSize(), 16u);
  EXPECT_EQ(GetLargeIconSize(), 32u);
}

TEST(MemoryReadStreamTest, ReadsAndTheEnd) {
  const std::string bytes = "0123456789";
  MemoryReadStream stream(bytes);
  EXPECT_EQ(stream.Read(4, false), "0123");
  EXPECT_EQ(stream.Read(4, false), "4567");
  EXPECT_EQ(stream.GetReadableBytes(), 2u);
  EXPECT_THROW(stream.Read(4, false), IStrm::EndException);
  EXPECT_EQ(stream.GetReadableBytes(), 2u);
  EXPECT_EQ(stream.Read(4, true), "89");
  EXPECT_EQ(stream.ReadAll(), "");
}

class FileTypeIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t size : {16u, 32u}) set.Add("blank", size, 0x00000000);
    for (uint32_t size : {16u, 20u, 24u, 32u, 48u, 64u}) set.Add("folder", size, 0xF0BE46FF);
    set.Add("down", 24, 0x2D6EC8FF);
  }
  TestIconSet set;
};

TEST_F(FileTypeIconsTest, SizesComeFromTheStoredPictures) {
  FileTypeIcons icons(set.Source());
  const IconImage at40 = icons.GetIcon(kFolderIconId, 40);
  EXPECT_EQ(at40.width, 32);
  EXPECT_EQ(at40, icons.GetIcon(kFolderIconId, 32));  // the same entry
  EXPECT_EQ(at40.icon->Pixel(5, 5), 0xFFF0BE46u);
  const IconImage at312 = icons.GetIcon(kFolderIconId, 312);
  EXPECT_EQ(at312.width, 64);
  EXPECT_EQ(at312.height, 64);
  // Below the smallest stored size the smallest is used.
  EXPECT_EQ(icons.GetIcon(HashName("down"), 16).width, 24);
}

TEST_F(FileTypeIconsTest, UnknownIdsGetTheBlankIconAndAliasesTheirTarget) {
  FileTypeIcons icons(set.Source());
  const IconImage unknown = icons.GetIcon(0, 0);
  EXPECT_EQ(unknown, icons.GetIcon(kBlankIconId, 16));
  EXPECT_EQ(unknown.width, 16);
  EXPECT_EQ(icons.GetIcon(0, 500).width, 32);  // blank is stored up to 32
  EXPECT_EQ(icons.GetIcon(HashName("sort-down"), 24), icons.GetIcon(HashName("down"), 24));
  EXPECT_EQ(icons.GetIcon(HashName("files"), 48), icons.GetIcon(kFolderIconId, 48));
  EXPECT_EQ(IconAliases().size(), 21u);
}

TEST(FileTypeIconsNoBlankTest, WithoutABlankPictureTheAnswerIsEmpty) {
  TestIconSet none;
  FileTypeIcons icons(none.Source());
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(icons.GetIcon(12345, 32).IsMade());
}

TEST_F(FileTypeIconsTest, ResourcesComeFirstWhenTheyLoad) {
  FileTypeIcons icons(set.Source());
  uint32_t askedNumber = 0;
  uint32_t askedSize = 0;
  const platform::IconHandle resourceIcon = platform::MakeIcon(1, 1, {0xFF000000u});
  icons.SetIconResourceLoader([&](uint32_t number, uint32_t size) {
    askedNumber = number;
    askedSize = size;
    return number == kAppIconResource ? IconImage{resourceIcon, 1, 1} : IconImage{};
  });
  icons.RegisterIconResource(kAppIconId, kAppIconResource);
  EXPECT_EQ(icons.GetIcon(kAppIconId, 48), (IconImage{resourceIcon, 48, 48}));
  EXPECT_EQ(askedNumber, kAppIconResource);
  EXPECT_EQ(askedSize, 48u);
  // A resource that does not load is passed over.
  icons.RegisterIconResource(kFolderIconId, 7);
  EXPECT_EQ(icons.GetIcon(kFolderIconId, 16).icon->Pixel(0, 0), 0xFFF0BE46u);
}

TEST_F(FileTypeIconsTest, DamagedAndUndecodablePictures) {
  std::string damaged = PackEmbeddedIcon(test::SquarePng(16, 0xFF0000FF), HashName("bad"));
  damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
  set.AddData("bad", 16, damaged);
  set.AddData("notpng", 16, PackEmbeddedIcon("this is no picture", HashName("notpng")));
  FileTypeIcons icons(set.Source());
  EXPECT_THROW(icons.GetIcon(HashName("bad"), 16), StreamSHA1HashVerifier::StreamHashFailException);
  EXPECT_EQ(icons.GetIcon(HashName("notpng"), 16), icons.GetIcon(kBlankIconId, 16));
  // After its tries are used up the entry keeps the blank icon.
  for (int i = 0; i < 12; ++i) icons.GetIcon(HashName("notpng"), 16);
  EXPECT_EQ(icons.GetIcon(HashName("notpng"), 16), icons.GetIcon(kBlankIconId, 16));
}

}  // namespace
}  // namespace bh
