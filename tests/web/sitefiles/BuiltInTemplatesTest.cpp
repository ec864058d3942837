// The built-in page templates, read from the source tree: each renders to a
// whole page with no directive or value left over, fills in the variables
// its page gives it, and escapes what visitors typed.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/files/system/AppLoop.h"
#include "tests/web/templates/TemplateTestSupport.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

fs::path TemplateFolder() { return fs::path(std::getenv("BH_SOURCE_DIR")) / "resources" / "files" / "templates"; }

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BuiltInTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(TemplateFolder())) {
      (*page.templates)[entry.path().filename().string()] = ReadWhole(entry.path());
    }
    SetPageOpener([](std::string_view path, CallbackSet callbacks, PageOpenOutcomes outcomes) {
      // The page engine names the page in the variable the template asks for.
      if (callbacks.GetValue && callbacks.SetVariable) {
        CancelCallable ignored = callbacks.GetValue("window_title_output_prop", [&](Value name) {
          if (!name.GetString().empty()) callbacks.SetVariable(name.GetString(), Value("Title of " + std::string(path)));
        });
      }
      return PostCancellableToMainThread(
          [path = std::string(path), outcomes] { outcomes.content("<p>content of " + path + "</p>"); });
    });
    PropertyMap settings;
    settings.SetByName("site_title", Value(std::string("Riverside <Club>")));
    settings.SetByName("site_motto", Value(std::string("Walks & talks")));
    page.vars->SetByName("settings", Value(settings));
    page.vars->SetByName("this_wholepath", Value(std::string("/walks")));
    page.vars->SetByName("this_path", Value(std::string("/walks")));
  }
  void TearDown() override { SetPageOpener({}); }
  std::string RenderNamed(const std::string& name) { return page.Render((*page.templates)[name]); }

  TestPage page;
};

TEST_F(BuiltInTemplatesTest, EveryTemplateRendersToAWholePageWithNothingLeftOver) {
  ASSERT_GE(page.templates->size(), 8u);
  for (const auto& [name, text] : *page.templates) {
    if (!name.ends_with(".html") || name == "layout.html") continue;
    const std::string out = RenderNamed(name);
    EXPECT_TRUE(out.starts_with("<!DOCTYPE html>")) << name << ":\n" << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with("</html>\n")) << name;
    EXPECT_NE(out.find("</html>"), std::string::npos) << name;
    EXPECT_NE(out.find("name=\"viewport\""), std::string::npos) << name;
    EXPECT_NE(out.find(".topics"), std::string::npos) << name << ": the stylesheet is inline";
    for (const char* left : {"{{", "<!--cond", "<!--list", "<!--set", "<!--include", "<!--page_content"}) {
      EXPECT_EQ(out.find(left), std::string::npos) << name << " leaves " << left;
    }
    // The site's own texts, escaped; nothing fetched from elsewhere.
    EXPECT_NE(out.find("Riverside &lt;Club&gt;"), std::string::npos) << name;
    EXPECT_EQ(out.find("Riverside <Club>"), std::string::npos) << name;
    EXPECT_EQ(out.find("http://"), std::string::npos) << name;
    EXPECT_EQ(out.find("https://"), std::string::npos) << name;
    EXPECT_NE(out.find("content of /template/footer"), std::string::npos) << name;
  }
}

TEST_F(BuiltInTemplatesTest, PagesShowTheirVariables) {
  page.vars->SetByName("allow_edit", Value(int32_t{1}));
  page.vars->SetByName("allow_history", Value(int32_t{1}));
  page.vars->SetByName("is_current", Value(int32_t{1}));
  std::string view = RenderNamed("view.html");
  EXPECT_NE(view.find("<p>content of /walks</p>"), std::string::npos) << view;
  EXPECT_NE(view.find("<title>Title of /walks · Riverside &lt;Club&gt;</title>"), std::string::npos) << view;
  EXPECT_NE(view.find("href=\"?edit\""), std::string::npos);
  EXPECT_NE(view.find("href=\"?history\""), std::string::npos);
  EXPECT_EQ(view.find("href=\"?new\""), std::string::npos);
  EXPECT_EQ(view.find("older version"), std::string::npos);

  page.vars->SetByName("form_key", Value(std::string("k3y")));
  page.vars->SetByName("username", Value(std::string("ann\"><script>")));
  page.vars->SetByName("errormsg", Value(std::string("Incorrect password")));
  const std::string login = RenderNamed("login.html");
  EXPECT_NE(login.find("value=\"k3y\""), std::string::npos);
  EXPECT_NE(login.find("value=\"ann&quot;&gt;&lt;script&gt;\""), std::string::npos) << login;
  EXPECT_NE(login.find("role=\"alert\">Incorrect password<"), std::string::npos);
  EXPECT_NE(login.find("name=\"password\" value=\"\""), std::string::npos);

  // The edit form posts what the save reads: the text as typed, and a
  // guest's captcha answer under the captcha's own field name.
  page.vars->SetByName("content", Value(std::string("</textarea><b>x</b>")));
  page.vars->SetByName("captcha", Value(std::string("tok3n")));
  const std::string edit = RenderNamed("edit.html");
  EXPECT_NE(edit.find("&lt;/textarea&gt;&lt;b&gt;x&lt;/b&gt;</textarea>"), std::string::npos) << edit;
  EXPECT_NE(edit.find("name=\"captcha_tok3n\""), std::string::npos);
  EXPECT_NE(edit.find("src=\"/_captchas/tok3n\""), std::string::npos);
  EXPECT_NE(edit.find("enctype=\"multipart/form-data\""), std::string::npos);

  PropertyMap forum;
  forum.SetByName("name", Value(std::string("Walkers' talk")));
  forum.SetByName("id", Value(std::string("/forum")));
  page.vars->SetByName("forum", Value(forum));
  EXPECT_NE(RenderNamed("topic_list.html").find("No topics yet."), std::string::npos);
  PropertyMap original;
  original.SetByName("subject", Value(std::string("Sunday walk")));
  PropertyMap topic;
  topic.SetByName("original", Value(original));
  topic.SetByName("topicid", Value(uint32_t{7}));
  topic.SetByName("reply_count", Value(uint32_t{2}));
  topic.SetByName("needmod", Value(int32_t{1}));
  page.vars->SetByName("messages", Value(ValueList{Value(topic)}));
  const std::string list = RenderNamed("topic_list.html");
  EXPECT_NE(list.find("href=\"/forum/7\">Sunday walk</a>"), std::string::npos) << list;
  EXPECT_NE(list.find("awaiting approval"), std::string::npos);
  EXPECT_NE(list.find("<b>2</b>replies"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
