// One exchange with curl over loopback: the request read by the request
// reader, the reply written by the reply writer, on blocking sockets.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "net/http/CompressionTable.h"
#include "net/http/HttpReplyWriter.h"
#include "net/http/HttpRequestReader.h"
#include "net/http/HttpRequestTraits.h"
#include "net/http/HttpServerSettings.h"
#include "tests/net/NetTestSupport.h"

extern char** environ;

namespace bh {
namespace {

struct BodySink : HttpRequestReader::Sink {
  HttpRequestHead head;
  std::string body;
  bool ended = false;
  bool OnRequestHead(HttpRequestHead&& h, const HttpBodyFraming&) override {
    head = std::move(h);
    return true;
  }
  bool OnRequestBody(std::string_view bytes) override {
    body += bytes;
    return true;
  }
  bool OnRequestEnd(std::map<std::string, std::string>&&) override {
    ended = true;
    return true;
  }
};

struct CurlRun {
  std::string output;
  int exitCode = -1;
};

// Runs curl with `arguments` and `stdinBytes`, serves one request with
// `serve`, and answers what curl printed.
template <typename Serve>
CurlRun RunCurl(const std::vector<std::string>& arguments, const std::string& stdinBytes, Serve serve) {
  test::PlainListener listener;
  const std::string url = "http://" + FormatEndpoint(listener.address) + "/file";
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return {};
  test::Fd outRead(out[0]), outWrite(out[1]), inRead(in[0]), inWrite(in[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
  std::vector<std::string> all = {"curl", "-s", "--noproxy", "*", "-m", "15"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(url);
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/curl", &actions, nullptr, argv.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  outWrite.Reset();
  inRead.Reset();
  // A pipe, so write(2): send(2) is for sockets only.
  for (size_t done = 0; done < stdinBytes.size();) {
    const ssize_t n = write(inWrite.Get(), stdinBytes.data() + done, stdinBytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  inWrite.Reset();

  pollfd waiting{listener.fd.Get(), POLLIN, 0};
  if (poll(&waiting, 1, 20000) == 1) {  // a watchdog, not a timing
    test::Fd connection = listener.Accept();
    serve(connection.Get());
  }
  CurlRun run;
  run.output = test::ReadCount(outRead.Get(), 1 << 24);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads one request from `fd` into `sink`.
bool ReadRequest(int fd, BodySink& sink) {
  HttpRequestReader reader;
  char buffer[16384];
  for (int reads = 0; reads < 100000; ++reads) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    const auto outcome = reader.Read(std::string_view(buffer, size_t(n)), sink);
    if (outcome == HttpRequestReader::Outcome::Complete) return true;
    if (outcome != HttpRequestReader::Outcome::NeedMore) return false;
  }
  return false;
}

std::string SampleText() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i * 7919 % 1000) + " of a page\n";
  return text;
}

TEST(HttpCurlExchangeTest, CompressedRepliesDecodeToTheOriginal) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  const std::string original = SampleText();
  CompressionSettings settings;
  settings.enabled = settings.brEnabled = settings.gzipEnabled = settings.deflateEnabled = 1;
  const struct {
    const char* accept;
    ContentCoding expected;
    int64_t length;
  } cases[] = {
      {nullptr, ContentCoding::Brotli, -1},  // curl's own list
      {"gzip, deflate", ContentCoding::Gzip, -1},
      {"deflate", ContentCoding::Deflate, static_cast<int64_t>(original.size())},
      {"br;q=0, gzip", ContentCoding::Gzip, static_cast<int64_t>(original.size())},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--compressed"};
    if (c.accept) arguments.insert(arguments.end(), {"-H", std::string("Accept-Encoding: ") + c.accept});
    ContentCoding used = ContentCoding::None;
    const CurlRun run = RunCurl(arguments, "", [&](int fd) {
      BodySink sink;
      ASSERT_TRUE(ReadRequest(fd, sink));
      const std::optional<std::string_view> accept = sink.head.Find("accept-encoding");
      ASSERT_TRUE(accept.has_value());
      const std::set<std::string> accepted = ParseAcceptedCodings(*accept);
      CompressionTable table;
      table.Rebuild(settings);
      ReplyRequestFacts facts;
      facts.requestVersion = sink.head.version;
      facts.acceptedCodings = &accepted;
      facts.table = &table;
      facts.compression = &settings;
      HttpReplyWriter writer;
      HttpReplyHead head;
      head.contentLength = c.length;
      head.headers["Content-Type"] = "text/plain; charset=utf-8";
      const size_t half = original.size() / 2;
      const bool whole = c.length >= 0;
      std::string bytes = writer.Start(head, whole ? original : original.substr(0, half), facts);
      std::string excess;
      if (!whole) bytes += writer.Write(std::string_view(original).substr(half), excess);
      bytes += writer.End({});
      used = writer.Coding();
      test::WriteAll(fd, bytes);
    });
    EXPECT_EQ(run.exitCode, 0) << (c.accept ? c.accept : "curl");
    EXPECT_EQ(used, c.expected) << (c.accept ? c.accept : "curl");
    EXPECT_TRUE(run.output == original) << (c.accept ? c.accept : "curl") << " got " << run.output.size();
  }
}

TEST(HttpCurlExchangeTest, ChunkedUploadArrivesWhole) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  const std::string upload = SampleText();
  std::string received;
  const CurlRun run =
      RunCurl({"--data-binary", "@-", "-H", "Transfer-Encoding: chunked", "-H", "Content-Type: text/plain"}, upload,
              [&](int fd) {
                BodySink sink;
                ASSERT_TRUE(ReadRequest(fd, sink));
                EXPECT_TRUE(sink.ended);
                received = sink.body;
                HttpReplyWriter writer;
                HttpReplyHead head;
                head.contentLength = 2;
                test::WriteAll(fd, writer.Start(head, "ok", ReplyRequestFacts{}));
              });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "ok");
  EXPECT_TRUE(received == upload) << received.size() << " of " << upload.size();
}

}  // namespace
}  // namespace bh
