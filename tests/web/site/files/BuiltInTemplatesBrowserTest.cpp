// The built-in templates in a real browser: headless Chromium lays out the
// home page, a wiki page, the login page, a forum list, a file area and
// every page of the template table at a phone's and a desktop's width, and
// nothing may be wider than the window. With BH_SITE_PREVIEW_DIR set the
// pages stay in that folder for tools/site_screenshots.sh.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/web/render/templates/TemplateTestSupport.h"
#include "tests/web/site/files/BuiltInTemplateCases.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPreviewBrowser = "/usr/bin/chromium";

// Every page sits in a frame as wide as the window; the probe reports, into
// the document, each element that sticks out of its frame.
constexpr const char* kOverflowProbe =
    "<script>addEventListener('load',()=>{let bad=[],scroll=[];"
    "for(const f of document.querySelectorAll('iframe')){const d=f.contentDocument,w=d.documentElement.clientWidth;"
    "for(const e of d.querySelectorAll('body *')){const r=e.getBoundingClientRect();"
    "if(r.right>w+1||r.left<-1)bad.push(f.dataset.name+':'+e.tagName+'.'+e.className);}"
    "if(d.documentElement.scrollWidth>w)scroll.push(f.dataset.name);}"
    "document.body.setAttribute('data-overflow',bad.length?bad.join(' '):'none');"
    "document.body.setAttribute('data-scroll',scroll.length?scroll.join(' '):'no');});</script>";

std::string FrameAttribute(std::string_view html) {
  std::string out;
  for (const char c : html) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PreviewPageContent(std::string_view path) {
  if (path == "/template/footer") {
    return "Made with care. <a href=\"/help\">Help</a> · <a href=\"/help/format_guide\">Formatting guide</a>";
  }
  if (path == "/") {
    return "<p>This is your new site. Edit this page to say what it is about.</p><p><b>Get started:</b> log in, "
           "then use Edit on any page.</p><p><img src=\"files/mountain%20boardwalk.jpg\" width=\"640\" "
           "height=\"426\" alt=\"A boardwalk in the mountains\"></p>";
  }
  if (path == "/walks") {
    return "<p>Our Sunday walks start at the old bridge at nine. Bring water, good shoes and a snack; we are "
           "back by noon.</p><h2>Routes</h2><table><tr><th>Route</th><th>Length</th><th>Climb</th>"
           "<th>Notes</th></tr><tr><td>River loop</td><td>8 km</td><td>40 m</td><td>Flat, shaded, good for "
           "beginners and dogs</td></tr><tr><td>Ridge path</td><td>14 km</td><td>420 m</td><td>Steep after the "
           "farm</td></tr></table><p>Maps: https://maps.example.org/a/very/long/address/that/goes/on/and/on/"
           "without/any/break/at/all</p><pre>meet: 09:00 old bridge\nback: 12:00</pre>";
  }
  return "<p>" + std::string(path) + "</p>";
}

class BuiltInTemplatesBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path source = fs::path(std::getenv("BH_SOURCE_DIR")) / "resources" / "files" / "templates";
    for (const auto& entry : fs::directory_iterator(source)) {
      (*page.templates)[entry.path().filename().string()] = ReadText(entry.path());
    }
    SetPageOpener([](std::string_view path, CallbackSet callbacks, PageOpenOutcomes outcomes) {
      if (path == "/walks" && callbacks.GetValue && callbacks.SetVariable) {
        for (const char* area : {"window_title_output_prop", "body_title_output_prop"}) {
          CancelCallable ignored = callbacks.GetValue(area, [&](Value name) {
            if (!name.GetString().empty()) callbacks.SetVariable(name.GetString(), Value(std::string("Sunday walks")));
          });
        }
      }
      return PostCancellableToMainThread(
          [path = std::string(path), outcomes] { outcomes.content(PreviewPageContent(path)); });
    });
    PropertyMap settings;
    settings.SetByName("site_title", Value(std::string("Riverside Walking Club")));
    settings.SetByName("site_motto", Value(std::string("Every Sunday, whatever the weather")));
    page.vars->SetByName("settings", Value(settings));
  }
  void TearDown() override { SetPageOpener({}); }

  // The four pages, rendered as a visitor would get them.
  std::map<std::string, std::string> RenderPreviews() {
    std::map<std::string, std::string> pages;
    page.vars->SetByName("this_wholepath", Value(std::string("/")));
    pages["home"] = page.Render((*page.templates)["view.html"]);
    page.vars->SetByName("this_wholepath", Value(std::string("/walks")));
    page.vars->SetByName("allow_edit", Value(int32_t{1}));
    page.vars->SetByName("allow_history", Value(int32_t{1}));
    page.vars->SetByName("allow_create", Value(int32_t{1}));
    page.vars->SetByName("is_current", Value(int32_t{1}));
    pages["wiki"] = page.Render((*page.templates)["view.html"]);
    page.vars->SetByName("form_key", Value(std::string("k")));
    page.vars->SetByName("errormsg", Value(std::string("Incorrect password")));
    page.vars->SetByName("username", Value(std::string("ann")));
    pages["login"] = page.Render((*page.templates)["login.html"]);
    PropertyMap forum;
    forum.SetByName("name", Value(std::string("Walkers' talk")));
    forum.SetByName("description", Value(std::string("Plans, photos and questions about our walks.")));
    forum.SetByName("id", Value(std::string("/forum")));
    page.vars->SetByName("forum", Value(forum));
    ValueList topics;
    const char* subjects[] = {"Sunday walk: river loop or ridge path?", "Photos from the autumn walk",
                              "Lost: a blue water bottle near the old bridge, probably on the bench by the gate"};
    for (uint32_t i = 0; i < 3; ++i) {
      PropertyMap user;
      user.SetByName("name", Value(std::string(i == 1 ? "Bo" : "Ann Lee")));
      PropertyMap original;
      original.SetByName("subject", Value(std::string(subjects[i])));
      original.SetByName("user", Value(user));
      PropertyMap topic;
      topic.SetByName("original", Value(original));
      topic.SetByName("last_reply", Value(original));
      topic.SetByName("topicid", Value(i + 1));
      topic.SetByName("reply_count", Value(uint32_t{i * 3}));
      if (i == 2) topic.SetByName("needmod", Value(int32_t{1}));
      topics.push_back(Value(topic));
    }
    page.vars->SetByName("messages", Value(topics));
    page.vars->SetByName("allow_create", Value(int32_t{1}));
    pages["forum"] = page.Render((*page.templates)["topic_list.html"]);
    ValueList files;
    for (const char* name : {"sunset purple sky river.jpg", "a-very-long-file-name-without-any-spaces-at-all-2026.pdf"}) {
      PropertyMap row;
      row.SetByName("name", Value(std::string(name)));
      row.SetByName("link", Value(std::string(name)));
      row.SetByName("size", Value(std::string("1.2 MB")));
      row.SetByName("delete_file", Value(int32_t{1}));
      files.push_back(Value(row));
    }
    page.vars->SetByName("files", Value(files));
    page.vars->SetByName("applycmds", Value(int32_t{1}));
    page.vars->SetByName("delete_files", Value(int32_t{1}));
    pages["files"] = page.Render((*page.templates)["files_list.html"]);
    return pages;
  }

  // Every page of the template table; pieces of pages inside a page.
  std::map<std::string, std::string> RenderTableCases() {
    const PropertyMap base = *page.vars;
    std::map<std::string, std::string> pages;
    int n = 0;
    for (const BuiltInTemplateCase& c : BuiltInTemplateCases()) {
      ++n;
      if (!c.name.ends_with(".html")) continue;
      *page.vars = base;
      for (const auto& entry : c.vars) page.vars->Set(entry.first, entry.second);
      std::string html = page.Render((*page.templates)[c.name]);
      if (IsTemplateFragment(c.name)) {
        page.vars->SetByName("piece", Value(html));
        html = page.Render(
            "<!--set wt=Piece--><!--set_processed_start body--><article class=\"prose\"><p>A page that shows:</p>"
            "{{html!piece}}</article><!--set_processed_end body--><!--include layout.html-->");
      }
      pages[c.name.substr(0, c.name.size() - 5) + "-" + std::to_string(n)] = html;
    }
    *page.vars = base;
    return pages;
  }

  std::string Browser(const std::string& arguments) {
    const std::string command = std::string(kPreviewBrowser) +
                                " --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir='" +
                                scratch.Text("profile") + "' " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }

  TestPage page;
  TempFolder scratch;
};

TEST_F(BuiltInTemplatesBrowserTest, NothingIsWiderThanAPhoneOrADesktopWindow) {
  if (access(kPreviewBrowser, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const char* keep = std::getenv("BH_SITE_PREVIEW_DIR");
  const fs::path out = keep ? fs::path(keep) : fs::path(scratch.Text("preview"));
  fs::create_directories(out);
  std::map<std::string, std::string> pages = RenderTableCases();
  pages.merge(RenderPreviews());
  ASSERT_GT(pages.size(), 40u);
  std::string frames = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">";
  for (const auto& [name, html] : pages) {
    if (keep) std::ofstream(out / (name + ".html"), std::ios::binary) << html;
    frames += "<iframe data-name=\"" + name + "\" style=\"display:block;width:100%;height:700px;border:0\" srcdoc=\"" +
              FrameAttribute(html) + "\"></iframe>";
  }
  frames += std::string(kOverflowProbe) + "</body></html>";
  const fs::path file = fs::path(scratch.Text("probe.html"));
  std::ofstream(file, std::ios::binary) << frames;
  for (const char* size : {"390,844", "1280,800"}) {
    const std::string dom = Browser("--window-size=" + std::string(size) +
                                    " --virtual-time-budget=5000 --dump-dom 'file://" + file.string() + "'");
    const size_t at = dom.find("data-overflow");
    ASSERT_NE(at, std::string::npos) << "the probe did not run at " << size;
    EXPECT_NE(dom.find("data-overflow=\"none\""), std::string::npos) << "at " << size << ": " << dom.substr(at, 600);
    EXPECT_NE(dom.find("data-scroll=\"no\""), std::string::npos)
        << "at " << size << ": " << dom.substr(dom.find("data-scroll"), 300);
  }
}

}  // namespace
}  // namespace bh::test
