// The texts of the standard site's pages, rendered by the markup renderer
// with the built-in templates: every tag in them is one the renderer knows
// (nothing shows as raw brackets outside the examples that are meant to),
// and the help pages carry their headings and links.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/site/RecordText.h"

namespace bh {
namespace {

namespace fs = std::filesystem;

fs::path SiteTextsFolder() { return fs::path(std::getenv("BH_SOURCE_DIR")) / "resources" / "files"; }

std::string ReadSiteTextFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The output without the examples that show tags as typed, and without the
// scripts that elements such as a chat room bring (code, not page text).
std::string WithoutTagExamples(std::string html) {
  for (const auto& [open, close] : {std::pair<const char*, const char*>{"<span class=\"unproc\">", "</span>"},
                                    std::pair<const char*, const char*>{"<script", "</script>"}}) {
    for (size_t at; (at = html.find(open)) != std::string::npos;) {
      const size_t end = html.find(close, at);
      html.erase(at, end == std::string::npos ? std::string::npos : end + std::char_traits<char>::length(close) - at);
    }
  }
  return html;
}

class StandardSiteTextsTest : public test::MarkupWriterTest {
 protected:
  StandardSiteTextsTest() {
    PropertyMap templates;
    for (const auto& entry : fs::directory_iterator(SiteTextsFolder() / "templates")) {
      if (entry.is_regular_file()) templates.SetByName(entry.path().filename().string(), Value(ReadSiteTextFile(entry.path())));
    }
    tree.SetSiteProperty(Value(BH_ID("templates")), Value(std::move(templates)));
  }

  std::string RenderPage(const fs::path& folder) {
    const PropertyMap record = ParseRecordText(ReadSiteTextFile(folder / "0_page" / "1.txt"));
    return RenderOnce(page, record.GetByName("content").GetString(), {"help"});
  }

  test::MarkupTestPage page;
};

TEST_F(StandardSiteTextsTest, EveryPageTextUsesOnlyTagsTheRendererKnows) {
  const fs::path site = SiteTextsFolder() / "sites" / "standard";
  size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (entry.path().filename() != "0_page") continue;
    const fs::path folder = entry.path().parent_path();
    const std::string html = WithoutTagExamples(RenderPage(folder));
    EXPECT_EQ(html.find('['), std::string::npos) << folder << ":\n" << html;
    ++pages;
  }
  EXPECT_GE(pages, 59u);
}

TEST_F(StandardSiteTextsTest, HelpPagesCarryTheirPartsAndLinks) {
  const fs::path site = SiteTextsFolder() / "sites" / "standard";
  const std::string help = RenderPage(site / "help");
  for (const char* part : {"Reading", "Your account", "Changing a page", "New pages", "Files", "Forum", "Chat",
                           "Protection and levels", "Running the site", "Formatting"}) {
    EXPECT_NE(help.find(std::string("<h2>") + part + "</h2></div>"), std::string::npos) << part;
  }
  for (const char* link : {"href=\"/forum\"", "href=\"/files\"", "href=\"/register\"", "href=\"/help/format_guide\""}) {
    EXPECT_NE(help.find(link), std::string::npos) << link;
  }
  const std::string guide = RenderPage(site / "help" / "format_guide");
  EXPECT_NE(guide.find("<span class=\"unproc\">[b]bold[/b]</span>"), std::string::npos) << guide;
  EXPECT_NE(guide.find("font-weight:bold;\">bold</span>"), std::string::npos) << guide;
  // A heading ends its line: no empty line follows it.
  EXPECT_NE(guide.find("<h2>Links</h2></div>"), std::string::npos);
  EXPECT_EQ(guide.find("</h2></div>\n<br/>"), std::string::npos) << guide;
}

}  // namespace
}  // namespace bh
