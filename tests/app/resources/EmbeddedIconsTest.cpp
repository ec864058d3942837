#include <string>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "files/icons/EmbeddedIconFile.h"
#include "files/icons/EmbeddedImages.h"
#include "files/icons/FileTypeIcons.h"

namespace bh {
namespace {

TEST(EmbeddedIconsTest, EveryNamedIconHasAPicture) {
  const char* const names[] = {"blank",  "file",     "folder", "openfolder", "brindlehost", "refresh",
                               "settings", "start",  "stop",   "undo",       "ok",          "cancel",
                               "up",     "down",     "remove", "dialog-info", "dialog-question",
                               "dialog-warning", "dialog-error", "file-text", "file-image", "file-audio",
                               "file-video", "file-archive"};
  FileTypeIcons icons(ProcessEmbeddedImages());
  for (const char* name : names) {
    const IconImage icon = icons.GetIcon(HashName(name), 16);
    ASSERT_NE(icon.icon, nullptr) << name;
    EXPECT_EQ(icon.width, 16) << name;
    EXPECT_EQ(icon.height, 16) << name;
  }
  // Stored up to 64 pixels: a larger request gets the 64-pixel picture.
  const IconImage large = icons.GetIcon(kAppIconId, 312);
  EXPECT_EQ(large.width, 64);
  EXPECT_EQ(icons.GetIcon(kFileIconId, 40).width, 32);
  // An alias gets its target's icon.
  EXPECT_EQ(icons.GetIcon(HashName("sort-down"), 24).icon, icons.GetIcon(HashName("down"), 24).icon);
  // "blank" is transparent; the application's icon is not.
  const IconImage blank = icons.GetIcon(kBlankIconId, 32);
  EXPECT_EQ(blank.icon->Pixel(16, 16) >> 24, 0u);
  EXPECT_EQ(large.icon->Pixel(32, 32) >> 24, 0xFFu);
}

TEST(EmbeddedIconsTest, StoredFormIsAPngFile) {
  const std::string png = LoadEmbeddedIconFile(kFolderIconId, 48);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace bh
