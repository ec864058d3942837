// One page of a fixture site, fetched by a real browser through the real
// server: headless Chromium prints the document it built. With
// BH_PAGEVIEW_SCREENSHOT set to a file name it also saves a picture.
#include <cstdlib>

#include "tests/web/pages/PageViewFixture.h"

namespace bh::test {
namespace {

constexpr const char* kBrowser = "/usr/bin/chromium";

class PageViewBrowserTest : public PageViewTest {
 protected:
  std::string RunBrowser(const std::string& arguments) {
    const std::string command = std::string(kBrowser) +
                                " --headless --no-sandbox --disable-gpu --no-proxy-server --user-data-dir='" +
                                folder.Text("browser") + "' " + arguments + " 2>/dev/null";
    std::string out;
    std::thread client([&] {
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
      }
      PostToMainThread([] { AppLoop::Stop(); });
    });
    AppLoop().Run(std::chrono::seconds(60));
    client.join();
    return out;
  }
};

TEST_F(PageViewBrowserTest, ABrowserShowsAPage) {
  if (access(kBrowser, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  Templates({{"view.html",
              "<!--set window_title_output_prop=wt--><!--set body_title_output_prop=bt-->"
              "<!--set_processed_start body--><!--page_content {{this_wholepath}}--><!--set_processed_end body-->"
              "<!DOCTYPE html><html><head><title>{{wt}}</title></head><body style=\"font-family:sans-serif\">"
              "<h1>{{bt}}</h1><div id=\"page\">{{html!body}}</div><p>page {{pageid}}</p></body></html>"}});
  Page("/Welcome page", 1, "title:Welcome",
       {{1, "user:ann\n\nThis page came from a [b]fixture site[/b] through the page view."}});
  const std::string dom = RunBrowser("--dump-dom '" + base + "/Welcome%20page'");
  EXPECT_NE(dom.find("<title>Welcome</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<h1>Welcome</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("fixture site"), std::string::npos) << dom;
  EXPECT_NE(dom.find("page /Welcome page"), std::string::npos) << dom;
  if (const char* picture = std::getenv("BH_PAGEVIEW_SCREENSHOT")) {
    RunBrowser("--window-size=800,400 --screenshot='" + std::string(picture) + "' '" + base + "/Welcome%20page'");
  }
}

}  // namespace
}  // namespace bh::test
