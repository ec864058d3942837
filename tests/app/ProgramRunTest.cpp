// The program as a server operator runs it: a headless start on a
// configuration folder of its own, a second start that hands over to the
// first, "-closenow", the termination signals, and the refusals of a bad
// start (unknown option, unusable folder), each with its exit code.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"
#include "tests/core/ChildProcess.h"

extern char** environ;

namespace bh {
namespace {

std::string RunnableProgram() {
  const char* binaryDir = std::getenv("BH_BINARY_DIR");
  const std::string program = std::string(binaryDir ? binaryDir : "") + "/brindlehost";
  return binaryDir && access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// A running program with its standard output and error in one pipe.
class Running {
 public:
  Running(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env(environment);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& own : environment) replaced |= own.substr(0, own.find('=')) == entry.substr(0, entry.find('='));
      if (!replaced && entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Running() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // Reads until `text` has appeared, the pipe ends, or `seconds` passed.
  bool WaitFor(const std::string& text, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(int(left.count()))) return false;
    }
    return true;
  }
  // The exit status once the program ended (killed after `seconds`).
  int Wait(int seconds = 60) {
    while (ReadSome(seconds * 1000)) {
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(10'000);
    }
    exited_ = true;
    return status;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd entry{out_, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) != 1) return false;
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof(buffer));
    if (got <= 0) return false;
    output_.append(buffer, size_t(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program = RunnableProgram();
    if (program.empty()) GTEST_SKIP() << "the program is not built";
    root = test::MakeTempFolder("run");
    config = root + "/config";
    // The example configuration, answering on a port of this test's own,
    // without the stores a run of the example may have left there.
    const char* source = std::getenv("BH_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    port = FreePort();
    const std::string copy = "cp -r '" + std::string(source) + "/examples/config' '" + config + "' && sed -i " +
                             "'s/^http_port:.*/http_port:" + std::to_string(port) + "/' '" + config +
                             "/0_settings/server.txt' && rm -rf '" + config + "/0_storage'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    environment = {"HOME=" + root, "XDG_RUNTIME_DIR=" + root, "XDG_CONFIG_HOME=" + root + "/.config",
                   "XDG_DATA_HOME=" + root + "/.local/share", "XDG_DESKTOP_DIR=" + root + "/Desktop"};
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{program, "-headless", "-c", config};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string Store(const std::string& name) { return config + "/0_storage/config/" + name + ".dat"; }

  std::string program, root, config;
  uint16_t port = 0;
  std::vector<std::string> environment;
};

TEST_F(ProgramRun, HeadlessStartRunsUntilSigtermThenSavesEveryStoreAndExitsZero) {
  Running server(Args(), environment);
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitFor("Initialization complete")) << server.Output();
  for (const char* step : {"Welcome to Brindlehost v1.25", "Loading saved configuration files...",
                           "Configuration file loading complete"}) {
    EXPECT_NE(server.Output().find(step), std::string::npos) << step;
  }
  // The program runs with the descriptor limit raised to the hard one.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  EXPECT_NE(server.Output().find("Open file limit: " + std::to_string(files.rlim_max)), std::string::npos)
      << server.Output();
  // The site answers once the sites service is part of the build.
  IFactory* sites = ServiceRegistry::GetFactory(service::kSites);
  bool sitesBuilt = true;
  try {
    PropertyMap type;
    type.Set(Value(kTypeKey), Value(service::kSites));
    sites->InitProperties(std::move(type), PropertyMap(), ConstructionStack());
  } catch (const IFactory::UnknownObjTypeException&) {
    sitesBuilt = false;
  }
  if (sitesBuilt) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const test::ChildResult curl = test::RunChild(
        {"/usr/bin/curl", "-s", "-w", "\n%{http_code}", "--max-time", "20", "--retry", "5", "--retry-connrefused", url},
        {});
    // The home page, in the site's page template, with 200.
    EXPECT_NE(curl.output.find("<!DOCTYPE html>"), std::string::npos) << curl.Describe();
    EXPECT_NE(curl.output.find("This site is served from the example configuration."), std::string::npos)
        << curl.Describe();
    EXPECT_EQ(curl.output.substr(curl.output.size() - 4), "\n200") << curl.Describe();
  }
  kill(server.Pid(), SIGTERM);
  const int status = server.Wait();
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << server.Output();
  for (const char* name : {"settings", "colors", "widget_settings"}) {
    EXPECT_TRUE(test::FileExists(Store(name))) << name << " not saved\n" << server.Output();
  }
  if (!sitesBuilt) GTEST_SKIP() << "the sites service is not part of this build: the site's reply was not asked for";
}

// What a visitor meets on the example site, asked as curl asks: status,
// content type and the parts of the page a reader sees.
TEST_F(ProgramRun, TheExampleSiteAnswersAVisitorAsABrowserExpects) {
  IFactory* sites = ServiceRegistry::GetFactory(service::kSites);
  try {
    PropertyMap type;
    type.Set(Value(kTypeKey), Value(service::kSites));
    sites->InitProperties(std::move(type), PropertyMap(), ConstructionStack());
  } catch (const IFactory::UnknownObjTypeException&) {
    GTEST_SKIP() << "the sites service is not part of this build";
  }
  Running server(Args(), environment);
  ASSERT_TRUE(server.WaitFor("Listening for HTTP connections")) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(port);
  struct Visit {
    std::vector<std::string> curlArgs;  // before the address
    const char* path;
    const char* status;
    std::vector<const char*> seen;  // in the head or body, in this order
    const char* absent = nullptr;   // nowhere in the reply
  };
  const Visit visits[] = {
      // The title of the page's settings names the tab and heads the page;
      // its history tells when each version was made.
      {{}, "/", "200", {"<title>Welcome</title>", "<h1>Welcome</h1>", "This site is served"}},
      {{}, "/?history", "200", {"<title>History: Welcome</title>", "<time>"}, "<time></time>"},
      // With no versions named both sides are the current one: said so.
      {{}, "/?diff", "200", {"<title>Changes: Welcome</title>", "nothing to compare"}},
      // A missing page is the site's own "not found" page, not a server fault.
      {{},
       "/nonexistent-page",
       "404",
       {"text/html", "<!DOCTYPE html>", "Page not found", "href=\"/\" >home page</a>", "</html>"}},
      {{}, "/index.html", "404", {"Page not found"}},
      {{}, "/robots.txt", "404", {"Page not found"}},
      // The icon every built-in page links to.
      {{}, "/files/favicon.png", "200", {"image/png", "\x89PNG"}},
      // The home page takes no form: 405 with the methods it takes.
      {{"-d", "x=1"}, "/", "405", {"Allow: GET", "text/html", "<h1>405 Method Not Allowed</h1>"}},
  };
  for (const Visit& visit : visits) {
    std::vector<std::string> args{"/usr/bin/curl", "-s", "-i", "-w", "\n%{http_code}", "--max-time", "20"};
    args.insert(args.end(), visit.curlArgs.begin(), visit.curlArgs.end());
    args.push_back(site + visit.path);
    const test::ChildResult curl = test::RunChild(args, {});
    const std::string& out = curl.output;
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), visit.status) << visit.path << "\n" << curl.Describe();
    size_t at = 0;
    for (const char* text : visit.seen) {
      at = out.find(text, at);
      EXPECT_NE(at, std::string::npos) << visit.path << ": no \"" << text << "\" in\n" << out;
      if (at == std::string::npos) break;
    }
    if (visit.absent) {
      EXPECT_EQ(out.find(visit.absent), std::string::npos) << visit.path << "\n" << out;
    }
  }
  // The access log counts the body bytes that went out: coded ones for a
  // compressed reply.
  std::map<std::string, std::string> downloaded;  // user agent to body size
  for (const char* coding : {"identity", "br"}) {
    const std::string agent = std::string("bytes-") + coding;
    const test::ChildResult curl = test::RunChild({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{size_download}",
                                                   "-H", std::string("Accept-Encoding: ") + coding, "-A", agent,
                                                   "--max-time", "20", site + "/"},
                                                  {});
    downloaded[agent] = curl.output;
  }
  kill(server.Pid(), SIGTERM);
  EXPECT_TRUE(ExitedWith(server.Wait(), 0)) << server.Output();
  std::ifstream accessLog(config + "/127.0.0.1/0_site/logs/http.txt");
  std::map<std::string, std::string> logged;
  for (std::string line; std::getline(accessLog, line);) {
    for (const auto& [agent, size] : downloaded) {
      if (line.find("\"" + agent + "\"") == std::string::npos) continue;
      // ... "GET / HTTP/1.1" 200 <bytes> "-" "<agent>"
      const size_t end = line.find(" \"-\" \"" + agent);
      const size_t start = line.rfind(' ', end - 1);
      if (end != std::string::npos && start != std::string::npos) logged[agent] = line.substr(start + 1, end - start - 1);
    }
  }
  EXPECT_EQ(logged, downloaded);
  EXPECT_NE(downloaded["bytes-identity"], downloaded["bytes-br"]) << "the reply was not compressed";
  // No visit above was a server fault.
  EXPECT_EQ(server.Output().find("Server error"), std::string::npos) << server.Output();
}

TEST_F(ProgramRun, SigintEndsTheRunCleanlyAsWell) {
  // Also with a display named and no "-headless": no window is involved in
  // stopping.
  std::vector<std::string> env = environment;
  env.push_back("DISPLAY=:99");
  Running server({program, "-c", config}, env);
  ASSERT_TRUE(server.WaitFor("Initialization complete")) << server.Output();
  kill(server.Pid(), SIGINT);
  const int status = server.Wait();
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << server.Output();
  EXPECT_TRUE(test::FileExists(Store("settings")));
}

TEST_F(ProgramRun, ASecondStartHandsOverAndCloseNowEndsTheFirstWithItsStoresSaved) {
  Running first(Args(), environment);
  ASSERT_TRUE(first.WaitFor("Initialization complete")) << first.Output();

  Running second(Args(), environment);
  const int secondStatus = second.Wait();
  EXPECT_TRUE(ExitedWith(secondStatus, 0)) << Describe(secondStatus) << "\n" << second.Output();
  EXPECT_EQ(second.Output().find("Initialization complete"), std::string::npos) << "the second instance loaded";

  Running closer(Args({"-closenow"}), environment);
  const int closerStatus = closer.Wait();
  EXPECT_TRUE(ExitedWith(closerStatus, 0)) << Describe(closerStatus) << "\n" << closer.Output();
  const int firstStatus = first.Wait();
  EXPECT_TRUE(ExitedWith(firstStatus, 0)) << Describe(firstStatus) << "\n" << first.Output();
  EXPECT_NE(first.Output().find("Closing on request of another instance"), std::string::npos) << first.Output();
  EXPECT_TRUE(test::FileExists(Store("settings"))) << "stores not saved on -closenow";

  // The lock is free again at once: a new start runs.
  Running third(Args(), environment);
  EXPECT_TRUE(third.WaitFor("Initialization complete")) << third.Output();
  kill(third.Pid(), SIGTERM);
  EXPECT_TRUE(ExitedWith(third.Wait(), 0));
}

TEST_F(ProgramRun, CloseNowWithNoInstanceRunningQuitsAtOnce) {
  Running closer(Args({"-closenow"}), environment);
  const int status = closer.Wait();
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status) << "\n" << closer.Output();
  EXPECT_FALSE(test::FileExists(Store("settings")));
}

TEST_F(ProgramRun, BadStartsAreRefusedWithAOneLineErrorAndANonZeroCode) {
  {
    Running run(Args({"-frobnicate"}), environment);
    const int status = run.Wait();
    EXPECT_TRUE(ExitedWith(status, 2)) << Describe(status);
    EXPECT_EQ(run.Output(), "brindlehost: unknown option -frobnicate (see brindlehost --help)\n");
  }
  {
    // A configuration folder below a plain file cannot be made.
    std::ofstream(root + "/plain") << "x";
    Running run({program, "-headless", "-c", root + "/plain/config"}, environment);
    const int status = run.Wait();
    EXPECT_TRUE(ExitedWith(status, 1)) << Describe(status) << "\n" << run.Output();
    EXPECT_NE(run.Output().find("brindlehost: cannot use the configuration folder " + root + "/plain/config"),
              std::string::npos)
        << run.Output();
  }
  {
    // A configuration "folder" that is a plain file is named as such.
    Running run({program, "-headless", "-c", root + "/plain"}, environment);
    const int status = run.Wait();
    EXPECT_TRUE(ExitedWith(status, 1)) << Describe(status) << "\n" << run.Output();
    EXPECT_NE(run.Output().find("brindlehost: cannot use the configuration folder " + root +
                                "/plain: it is a file, not a folder"),
              std::string::npos)
        << run.Output();
  }
  {
    Running run({program, "--help"}, environment);
    const int status = run.Wait();
    EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
    EXPECT_EQ(run.Output().rfind("Usage: brindlehost", 0), 0u) << run.Output();
  }
}

}  // namespace
}  // namespace bh
