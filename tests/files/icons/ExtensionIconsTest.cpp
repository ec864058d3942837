#include "files/icons/ExtensionIcons.h"

#include <gtest/gtest.h>

#include "TestIconSet.h"
#include "files/icons/FileTypeIcons.h"
#include "tests/files/dirs/ProcessLoop.h"

namespace bh {
namespace {

TEST(ExtensionIconNameTest, ByMimeType) {
  struct Case {
    const char* extension;
    const char* name;
  } cases[] = {{"png", "file-image"}, {"txt", "file-text"},   {"json", "file-text"}, {"mp3", "file-audio"},
               {"mp4", "file-video"}, {"zip", "file-archive"}, {"rar", "file-archive"}, {"xyzzy", "file"}};
  for (const Case& c : cases) EXPECT_EQ(ExtensionIconName(c.extension), c.name) << c.extension;
}

class ExtensionIconsTest : public test::ProcessLoopTest {
 protected:
  void SetUp() override {
    set.Add("blank", 16, 0x00000000);
    set.Add("file", 32, 0xFFFFFFFF);
    set.Add("file-image", 32, 0x00FF00FF);
    set.Add("file-archive", 32, 0x808080FF);
  }
  // Runs the loop until the question in flight has its answer.
  void WaitForAnswer(ExtensionIcons& extensions) {
    std::function<void()> check = [&] {
      if (extensions.QuestionInFlight()) {
        PostToMainThread(check);
      } else {
        Quit();
      }
    };
    RunLoop(check);
  }
  test::TestIconSet set;
};

TEST_F(ExtensionIconsTest, OneQuestionAtATimeThenTheCache) {
  const EmbeddedImageSource& source = set.Source();
  FileTypeIcons icons(source);
  ExtensionIcons extensions(icons, source);
  const IconImage file = icons.GetIcon(kFileIconId, 32);

  EXPECT_EQ(extensions.GetFileIconForName("", 32), file);
  EXPECT_EQ(extensions.GetFileIconForName(".", 32), file);
  EXPECT_FALSE(extensions.QuestionInFlight());

  EXPECT_EQ(extensions.GetFileIconForName("PNG", 40), file);
  EXPECT_TRUE(extensions.QuestionInFlight());
  // Another extension meanwhile gets the file icon and asks nothing.
  EXPECT_EQ(extensions.GetFileIconForName("zip", 32), file);
  WaitForAnswer(extensions);

  const IconImage png = extensions.GetFileIconForName(".png", 47);
  ASSERT_NE(png.icon, nullptr);
  EXPECT_EQ(png.icon->Pixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(png.width, 32);
  EXPECT_EQ(png.height, 32);
  EXPECT_EQ(extensions.GetFileIconForName("png", 32), png);
  EXPECT_FALSE(extensions.QuestionInFlight());

  // Split archive parts are looked up as "rar".
  EXPECT_EQ(extensions.GetFileIconForName("R07", 32), file);
  WaitForAnswer(extensions);
  EXPECT_EQ(extensions.GetFileIconForName("rar", 32).icon->Pixel(0, 0), 0xFF808080u);
  EXPECT_EQ(extensions.GetFileIconForName(".r07", 32), extensions.GetFileIconForName("rar", 32));
  EXPECT_EQ(extensions.GetFileIconForName("r7", 32), file);  // not a part number: asked for itself
  WaitForAnswer(extensions);
  EXPECT_EQ(extensions.GetFileIconForName("r7", 32).icon->Pixel(0, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace bh
