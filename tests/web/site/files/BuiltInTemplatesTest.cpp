// The built-in page templates, read from the source tree: each renders to a
// whole page with no directive or value left over, fills in the variables
// its page gives it, and escapes what visitors typed.
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "tests/files/system/AppLoop.h"
#include "tests/web/render/templates/TemplateTestSupport.h"
#include "tests/web/site/files/BuiltInTemplateCases.h"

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

TEST_F(BuiltInTemplatesTest, TheProgramShipsEveryTemplateItsPagesAskFor) {
  const std::set<std::string> expected = {
      "add.html", "add_feeds.html", "admin.html", "admin_chats.html", "admin_template.html",
      "admin_template_update.html", "bandwidth.html", "bandwidth_edit.html", "chat.html", "chat_help.html",
      "chat_message.html", "chat_user.html", "chat_whois.html", "comments.html", "create.html",
      "create_directory.html", "create_forum.html", "diff.html", "edit.html", "feed.xml.txt", "feeds_status.html",
      "feedstatus.html", "files_list.html", "forum_settings.html", "h.html", "inline_style.css", "items.html",
      "layout.html", "log.html", "login.html", "login_ok.html", "logout.html", "message.html", "new.html",
      "new_media.html", "new_media_2.html", "not_found.html", "page_selector.html", "protection.html", "purge.html",
      "recommend.html", "register.html", "register_ok.html", "server_log.html", "server_status.html", "stream.html",
      "tags_view.html", "topic_create.html", "topic_edit.html", "topic_list.html", "topic_reply.html",
      "topic_view.html", "topic_view_not_found.html", "type.html", "upload.html", "user.html", "user_levels.html",
      "userlist.html", "versions.html", "view.html"};
  std::set<std::string> shipped;
  for (const auto& entry : fs::directory_iterator(TemplateFolder())) {
    if (entry.is_regular_file()) shipped.insert(entry.path().filename().string());
  }
  EXPECT_EQ(shipped, expected);
}

TEST_F(BuiltInTemplatesTest, EveryTemplateRendersWithNothingLeftOver) {
  ASSERT_GE(page.templates->size(), 60u);
  for (const auto& [name, text] : *page.templates) {
    if (!name.ends_with(".html") || name == "layout.html") continue;
    const std::string out = RenderNamed(name);
    for (const char* left : {"{{", "<!--cond", "<!--list", "<!--set", "<!--include", "<!--page_content"}) {
      EXPECT_EQ(out.find(left), std::string::npos) << name << " leaves " << left;
    }
    if (IsTemplateFragment(name)) {
      // A piece of a page: no page frame of its own, nothing from elsewhere.
      EXPECT_EQ(out.find("<html"), std::string::npos) << name;
      EXPECT_EQ(out.find("<body"), std::string::npos) << name;
      EXPECT_EQ(out.find("<link"), std::string::npos) << name;
      continue;
    }
    EXPECT_TRUE(out.starts_with("<!DOCTYPE html>")) << name << ":\n" << out.substr(0, 200);
    EXPECT_TRUE(out.ends_with("</html>\n")) << name;
    EXPECT_NE(out.find("name=\"viewport\""), std::string::npos) << name;
    EXPECT_NE(out.find(".topics"), std::string::npos) << name << ": the stylesheet is inline";
    // The site's own texts, escaped; nothing fetched from elsewhere.
    EXPECT_NE(out.find("Riverside &lt;Club&gt;"), std::string::npos) << name;
    EXPECT_EQ(out.find("Riverside <Club>"), std::string::npos) << name;
    EXPECT_EQ(out.find("http://"), std::string::npos) << name;
    EXPECT_EQ(out.find("https://"), std::string::npos) << name;
    EXPECT_NE(out.find("content of /template/footer"), std::string::npos) << name;
  }
}

// Each page with the variables its handler gives it: the values show, what a
// visitor typed is escaped, and switched-off parts stay away.
TEST_F(BuiltInTemplatesTest, EveryPageShowsItsVariablesAndEscapesWhatVisitorsTyped) {
  const PropertyMap base = *page.vars;
  for (const BuiltInTemplateCase& c : BuiltInTemplateCases()) {
    *page.vars = base;
    for (const auto& entry : c.vars) page.vars->Set(entry.first, entry.second);
    ASSERT_TRUE(page.templates->contains(c.name)) << c.name;
    const std::string out = RenderNamed(c.name);
    for (const std::string& text : c.shows) EXPECT_NE(out.find(text), std::string::npos) << c.name << " lacks " << text << "\n" << out;
    for (const std::string& text : c.hides) EXPECT_EQ(out.find(text), std::string::npos) << c.name << " shows " << text;
    EXPECT_EQ(out.find(kTypedText), std::string::npos) << c.name << " shows typed text unescaped";
    EXPECT_EQ(out.find("<!--"), std::string::npos) << c.name << " leaves a directive";
  }
  *page.vars = base;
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
