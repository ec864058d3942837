// The site creation job end to end: the steps and their progress lines, the
// paced folder and file loops, the settings files of each hosting kind, the
// first user, the final move, failures and cancellation.
#include "web/site/create/SiteCreation.h"

#include <crypt.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/web/site/create/SiteCreationFixture.h"
#include "web/site/files/TextHelpers.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kSmallSite = {
    {"sites/standard/0_page/1.txt", "Welcome"},
    {"sites/standard/0_type.txt", "page"},
    {"sites/standard/template/0_protection.txt", "p"},
    {"sites/standard/template/0_type.txt", "t"},
    {"sites/standard/template/add/0_type.txt", "a"},
    {"sites/standard/0_site/captchas/captcha1.png", "png"},
    {"templates/view.html", "outside the site"},
};

class SiteCreationTest : public SiteCreationFixture {
 protected:
  ScopedBuiltInFiles files{kSmallSite};
  std::string Config(const std::string& relative) { return folder.Text("config/" + relative); }
  std::string Read(const std::string& relative) { return folder.Read("config/" + relative); }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }
};

TEST_F(SiteCreationTest, BuildsTheSiteInATemporaryFolderAndMovesItIntoPlace) {
  std::vector<std::string> request = WizardRequest("Example.ORG");
  EXPECT_EQ(Create(request, kHostingOwnDns), "");
  EXPECT_TRUE(Leftovers().empty());
  const std::string site = JoinPath(folder.Path({"config", "example.org"}));

  // The folders: the standard ones in byte order, then the storage folders.
  std::vector<std::string> folders = LinesStartingWith("Created directory ");
  std::vector<std::string> expected = {"0_page", "0_site", "0_site/captchas", "template", "template/add",
                                       "0_site", "0_site/settings", "0_site/users", "0_site/storage",
                                       "0_site/https", "0_site/logs"};
  ASSERT_EQ(folders.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(folders[i].find("/0_create_site_"), std::string::npos);
    EXPECT_TRUE(folders[i].ends_with("example.org/" + expected[i])) << folders[i];
  }
  // Only the standard tree's files, by their path in the site; the protection
  // file of "template" before its type file, both before "add".
  std::vector<std::string> files = LinesStartingWith("Created file ");
  ASSERT_GE(files.size(), 6u);
  EXPECT_TRUE(files[0].ends_with("/0_page/1.txt"));
  EXPECT_TRUE(files[3].ends_with("/template/0_protection.txt"));
  EXPECT_TRUE(files[4].ends_with("/template/0_type.txt"));
  EXPECT_TRUE(files[5].ends_with("/template/add/0_type.txt"));
  EXPECT_EQ(Read("example.org/0_page/1.txt"), "Welcome");
  EXPECT_FALSE(fs::exists(Config("example.org/templates")));

  EXPECT_EQ(Read("example.org/0_site/settings/dns.txt"), "domain:example.org\nsoa:auto\n");
  EXPECT_EQ(fs::file_size(Config("example.org/0_site/settings/server.txt")), 0u);
  EXPECT_EQ(Read("example.org/0_site/settings/layout.txt"), "site_title:My Site\nsite_motto:Motto\n");
  EXPECT_FALSE(fs::exists(Config("example.org/0_site/settings/acme.txt")));
  for (const char* storage : {"users", "storage", "https", "logs"}) {
    EXPECT_TRUE(fs::is_directory(Config(std::string("example.org/0_site/") + storage)));
  }

  // The steps in order, with the lines that have no path in them.
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_EQ(lines.front(), "Creating new site sub-directory within the main config directory...");
  EXPECT_LT(at("Created new site directory OK."), at("Creating default site files and directories..."));
  EXPECT_LT(at("Creating default site files and directories..."), at("Finished writing default site."));
  EXPECT_LT(at("Writing settings file dns.txt..."), at("Creating site-specific settings files..."));
  EXPECT_LT(at("Creating site-specific settings files..."), at("Writing settings file layout.txt..."));
  EXPECT_LT(at("Writing settings file layout.txt..."), at("Creating user..."));
  EXPECT_LT(at("Created user OK"), at("Finished writing settings files."));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("Moving completed site directory from "));
  EXPECT_TRUE(lines[lines.size() - 3].ends_with(" to " + site));
  EXPECT_EQ(lines[lines.size() - 2], " ");
  EXPECT_EQ(lines.back(), "SUCCESS!  New site created.");
  EXPECT_EQ(request[0], "example.org");
  EXPECT_EQ(sitesService->received, std::vector<uint32_t>{HashName("reload")});
  EXPECT_EQ(siteList->received, std::vector<uint32_t>{HashName("refresh")});
}

TEST_F(SiteCreationTest, FirstUserRecordHoldsABcryptHashThatCryptAccepts) {
  std::vector<std::string> request = WizardRequest("a.test");
  ASSERT_EQ(Create(request, kHostingPlain), "");
  const std::string record = Read("a.test/0_site/users/ann lee.txt");
  ASSERT_FALSE(record.empty());
  std::vector<std::string> recordLines;
  for (std::string_view line : SplitAtString(record, "\n")) recordLines.emplace_back(line);
  ASSERT_EQ(recordLines.size(), 5u);  // four lines and the empty rest after the last LF
  EXPECT_EQ(recordLines[0], "name:Ann Lee");
  EXPECT_EQ(recordLines[2], "level:100");
  EXPECT_TRUE(recordLines[3].starts_with("jointime:17"));
  const std::string hash = recordLines[1].substr(9);
  ASSERT_EQ(hash.size(), 60u);
  EXPECT_TRUE(hash.starts_with("$2a$10$"));
  struct crypt_data data {};
  const char* checked = crypt_r("secret pass", hash.c_str(), &data);
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(std::string(checked), hash);
  const char* wrong = crypt_r("secret pasS", hash.c_str(), &data);
  EXPECT_TRUE(wrong == nullptr || std::string(wrong) != hash);
  // The record holds a password hash: the owner alone may read it.
  struct stat st {};
  ASSERT_EQ(stat(Config("a.test/0_site/users/ann lee.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second site from the same password gets a fresh salt.
  std::vector<std::string> again = WizardRequest("b.test");
  ASSERT_EQ(Create(again, kHostingPlain), "");
  EXPECT_NE(Read("b.test/0_site/users/ann lee.txt").substr(0, 80), record.substr(0, 80));
}

TEST_F(SiteCreationTest, SettingsFilesOfEachHostingKind) {
  {
    std::vector<std::string> request = WizardRequest("d.test");
    request[1] = "https://ddns.example/update";
    request[2] = "https://ip.example/";
    request[7] = "https://acme.example/dir";
    ASSERT_EQ(Create(request, kHostingDynamicDns), "");
    EXPECT_EQ(Read("d.test/0_site/settings/ddns.txt"),
              "ip_check_url:https://ip.example/\nupdate_url:https://ddns.example/update\n");
    EXPECT_EQ(Read("d.test/0_site/settings/acme.txt"), "server_url:https://acme.example/dir\n");
    EXPECT_FALSE(fs::exists(Config("d.test/0_site/settings/dns.txt")));
    EXPECT_EQ(LinesStartingWith("Writing settings file server.txt").size(), 0u);
  }
  {
    std::vector<std::string> request = WizardRequest("key.onion");
    request.push_back(std::string(32, '\x07'));
    ASSERT_EQ(Create(request, kHostingOnionBuiltIn), "");
    const std::string server = Read("key.onion/0_site/settings/server.txt");
    EXPECT_EQ(server.substr(server.find('\n')),
              "\nhttp_port:80\nhttps_port:0\nout_onion_client:tor\nout_internet_client:tor\n");
    EXPECT_EQ(server.find('\n'), 67u);
    struct stat st {};
    ASSERT_EQ(stat(Config("key.onion/0_site/settings/server.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    // Any other kind writes no kind group at all.
    std::vector<std::string> request = WizardRequest("none.test");
    ASSERT_EQ(Create(request, 6), "");
    EXPECT_FALSE(fs::exists(Config("none.test/0_site/settings/server.txt")));
    const auto finished = std::find(lines.begin(), lines.end(), "Finished writing default site.");
    ASSERT_NE(finished, lines.end());
    EXPECT_EQ(*(finished + 1), "Creating site-specific settings files...");
  }
}

TEST(SiteSettingsTextTest, OnionProxyServerLinesAndTheirFallbacks) {
  struct Case {
    std::string listen, proxy, expectListen, expectProxy;
  };
  const Case cases[] = {
      {"localhost:8080", "", "listen:127.0.0.1\nhttp_listen_port:8080\n", "proxy_address:127.0.0.1\nproxy_port:9050\n"},
      {"10.0.0.5:81", "10.1.1.1:1080", "listen:10.0.0.5\nhttp_listen_port:81\n",
       "proxy_address:10.1.1.1\nproxy_port:1080\n"},
      {"10.0.0.5", "[::1]:9150", "listen:127.0.0.1\nhttp_listen_port:8080\n", "proxy_address:::1\nproxy_port:9150\n"},
      {"10.0.0.5:0", "", "listen:127.0.0.1\nhttp_listen_port:8080\n", ""},
      {"10.0.0.5:65536", "", "listen:127.0.0.1\nhttp_listen_port:8080\n", ""},
      {"[::1]:8080", "", "listen:::1\nhttp_listen_port:8080\n", ""},
  };
  for (const Case& c : cases) {
    SiteCreationState state;
    state.request = {"x.onion", "", "", "", "", "", "", "", "", c.listen, c.proxy};
    const std::string text = OnionProxyServerText(state);
    EXPECT_TRUE(text.starts_with(c.expectListen + "https_port:0\nipmode:4\n")) << c.listen << "\n" << text;
    EXPECT_NE(text.find(c.expectProxy), std::string::npos) << text;
    const bool loopback = c.proxy != "10.1.1.1:1080";
    EXPECT_EQ(text.find("out_ipmode:4\nout_addr_4:127.0.0.1\nproxy_proto:socks5\n") != std::string::npos, loopback);
    EXPECT_TRUE(text.ends_with("proxy_resolving:1\nout_onion_client:proxy\nout_internet_client:proxy\n"));
  }
}

TEST(SiteSettingsTextTest, LineBreaksInValuesCannotStartKeysOfTheirOwn) {
  SiteCreationState state;
  state.request = {"x.test", "u\nip_check_url:evil", "", "Title\nsite_motto:evil", "Mot\r\nto", "", "",
                   "https://a\nserver_url:b"};
  EXPECT_EQ(LayoutSettingsText(state), "site_title:Title site_motto:evil\nsite_motto:Mot  to\n");
  EXPECT_EQ(DynamicDnsSettingsText(state), "ip_check_url:\nupdate_url:u ip_check_url:evil\n");
  EXPECT_EQ(AcmeSettingsText(state), "server_url:https://a server_url:b\n");
  // Short requests count missing entries as empty.
  SiteCreationState shortRequest;
  shortRequest.request = {"x.test"};
  EXPECT_EQ(LayoutSettingsText(shortRequest), "site_title:\nsite_motto:\n");
}

TEST_F(SiteCreationTest, HostNamesThatCouldLeaveTheConfigurationFolderAreRefused) {
  fs::create_directories(Config(""));
  for (const std::string host : {"../escape", "a/b", "..", ".", "", "a\\b", "x\ny"}) {
    std::vector<std::string> request = WizardRequest(host);
    EXPECT_TRUE(Create(request, kHostingPlain).starts_with("Error creating new site directory: ")) << host;
    EXPECT_TRUE(lines.empty()) << host;
  }
  EXPECT_FALSE(fs::exists(folder.Text("escape")));
  EXPECT_TRUE(fs::is_empty(Config("")));
}

TEST_F(SiteCreationTest, AnExistingSiteIsNeverReplaced) {
  fs::create_directories(Config("taken.test"));
  folder.Write("config/taken.test/keep.txt", "mine");
  std::vector<std::string> request = WizardRequest("taken.test");
  const std::string result = Create(request, kHostingPlain);
  EXPECT_TRUE(result.starts_with("Error moving completed site directory from ")) << result;
  EXPECT_NE(result.find(" to " + JoinPath(folder.Path({"config", "taken.test"})) + "  -  "), std::string::npos);
  EXPECT_EQ(Read("taken.test/keep.txt"), "mine");
  EXPECT_EQ(Leftovers().size(), 1u);
  EXPECT_TRUE(sitesService->received.empty());
}

TEST_F(SiteCreationTest, MissingParentOfTheConfigurationFolderFails) {
  SetConfig(folder.Path({"no", "config"}));
  std::vector<std::string> request = WizardRequest("a.test");
  EXPECT_TRUE(Create(request, kHostingPlain).starts_with("Error creating new site directory: "));
  // The configuration folder alone is created when missing.
  SetConfig(folder.Path({"fresh"}));
  std::vector<std::string> again = WizardRequest("a.test");
  EXPECT_EQ(Create(again, kHostingPlain), "");
  EXPECT_TRUE(fs::is_directory(folder.Text("fresh/a.test/0_page")));
}

TEST_F(SiteCreationTest, AFileThatCannotBeWrittenEndsTheJob) {
  // A folder where the settings file should go makes its write fail.
  ScopedBuiltInFiles blocking(std::map<std::string, std::string>{{"sites/standard/0_site/settings/layout.txt/x", "x"}});
  std::vector<std::string> request = WizardRequest("a.test");
  const std::string result = Create(request, kHostingPlain);
  EXPECT_TRUE(result.starts_with("Error creating file: ")) << result;
  EXPECT_TRUE(result.ends_with("/0_site/settings/layout.txt")) << result;
  EXPECT_NE(result.find("\n at "), std::string::npos);
  EXPECT_EQ(LinesStartingWith("Creating user").size(), 0u);
  EXPECT_EQ(Leftovers().size(), 1u);
}

TEST_F(SiteCreationTest, CancellingDuringAPauseStopsTheJobSilently) {
  std::vector<std::string> request = WizardRequest("a.test");
  bool ended = false;
  size_t linesAtCancel = 0;
  ClockTicker ticker(*clock, nullptr);
  RunLoop([&] {
    ticker.Start();
    cancel = StartSiteCreation(
        request, kHostingPlain,
        [&](const std::string& line) {
          lines.push_back(line);
          if (line.starts_with("Created file ") && linesAtCancel == 0) {
            // The pause after this file starts once the line is sent; the
            // clock stands still from here.
            ticker.Stop();
            linesAtCancel = 1;
            PostToMainThread([&] {
              ASSERT_GT(App().TimedTaskCount(), 0u);
              linesAtCancel = lines.size();
              cancel();
              // Let a few seconds of clock pass: nothing more may happen.
              clock->Advance(5'000'000'000ull);
              PostToMainThread([] { PostToMainThread([] { Quit(); }); });
            });
          }
        },
        [&](const std::string&) { ended = true; });
  });
  ticker.Stop();
  EXPECT_FALSE(ended);
  EXPECT_EQ(lines.size(), linesAtCancel);
  EXPECT_EQ(Leftovers().size(), 1u);
  EXPECT_FALSE(fs::exists(Config("a.test")));
}

}  // namespace
}  // namespace bh::test

namespace bh::test {
namespace {

// The whole standard site as the program carries it, from the source tree.
std::map<std::string, std::string> SourceBuiltInFiles() {
  std::map<std::string, std::string> files;
  const fs::path root = fs::path(std::getenv("BH_SOURCE_DIR")) / "resources" / "files";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files[fs::relative(entry.path(), root).generic_string()] = text.str();
  }
  return files;
}

class StandardSiteCreationTest : public SiteCreationFixture {
 protected:
  ScopedBuiltInFiles files{SourceBuiltInFiles()};
};

TEST_F(StandardSiteCreationTest, ANewSiteHasTheWholeStandardTree) {
  std::vector<std::string> request = WizardRequest("www.example.org");
  ASSERT_EQ(Create(request, kHostingPlain), "");
  size_t folders = 0;
  size_t siteFiles = 0;
  const fs::path site = folder.Text("config/www.example.org");
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    const std::string relative = fs::relative(entry.path(), site).generic_string();
    if (relative.starts_with("0_site/") && !relative.starts_with("0_site/captchas")) continue;
    if (entry.is_directory()) ++folders;
    if (entry.is_regular_file()) ++siteFiles;
  }
  EXPECT_EQ(folders, 127u);
  EXPECT_EQ(siteFiles, 373u);
  size_t created = 0;
  for (const std::string& line : lines) created += line.starts_with("Created directory ");
  EXPECT_EQ(created, 133u);
  // The pattern of user homes, the template pages and the captchas.
  EXPECT_TRUE(fs::exists(site / "users/newuser/files/sunset fishing.jpg"));
  EXPECT_TRUE(fs::exists(site / "template/user_levels/0_page/current.txt"));
  EXPECT_TRUE(fs::exists(site / "0_site/captchas/captcha17.png.answer.txt"));
  EXPECT_TRUE(fs::exists(site / "files/favicon.png"));
}

}  // namespace
}  // namespace bh::test
