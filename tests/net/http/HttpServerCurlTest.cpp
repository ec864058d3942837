// The server against curl on loopback: keep-alive, HTTP/1.0, chunked
// uploads and compressed replies.
#include <gtest/gtest.h>

#include "net/http/CompressionTable.h"
#include "tests/net/http/HttpServerFixture.h"

namespace bh {
namespace {

using test::Curl;
using test::ProgramRun;
using test::RunProgram;

class HttpServerCurlTest : public test::HttpServerTest {
 protected:
  void SetUp() override {
    if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  }

  ProgramRun RunCurl(std::vector<std::string> arguments, const std::string& input = {}) {
    ProgramRun run;
    RunClient([&] { run = RunProgram(Curl(std::move(arguments)), input); });
    return run;
  }
};

TEST_F(HttpServerCurlTest, SeveralUrlsShareOneConnectionAndHttp10Closes) {
  const struct {
    const char* version;
    bool reused;
    int connections;
  } cases[] = {{"--http1.1", true, 1}, {"--http1.0", false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    accepted = 0;
    exchanges.clear();
    const ProgramRun run = RunCurl({"-v", c.version, Url("/a"), Url("/b?x=1"), Url("/c")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "GET /a GET /b?x=1 GET /c ");
    EXPECT_EQ(run.err.find("e-using existing connection") != std::string::npos, c.reused) << run.err;
    EXPECT_EQ(accepted, c.connections);
    EXPECT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(Server().ConnectionCount(), 0u);
  }
}

TEST_F(HttpServerCurlTest, ChunkedUploadArrivesWhole) {
  std::string upload;
  for (int i = 0; i < 20000; ++i) upload += "line " + std::to_string(i) + "\n";
  const ProgramRun run = RunCurl({"-H", "Transfer-Encoding: chunked", "--data-binary", "@-", Url("/up")}, upload);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges.front()->body.size(), upload.size());
  EXPECT_TRUE(exchanges.front()->body == upload);
  EXPECT_EQ(run.out, "POST /up " + upload);
}

TEST_F(HttpServerCurlTest, CompressedRepliesDecodeToTheOriginal) {
  std::string original;
  for (int i = 0; i < 4000; ++i) original += "row " + std::to_string(i * 7919 % 1000) + " of a page\n";
  CompressionSettings& compression = CurrentCompressionSettings();
  const CompressionSettings saved = compression;
  compression.enabled = compression.brEnabled = compression.gzipEnabled = compression.deflateEnabled = 1;
  RebuildCompressionTable();
  handler = [&original](test::Exchange& e) { e.Reply(200, original, {{"Content-Type", "text/plain"}}); };
  const struct {
    const char* accept;
    const char* coding;
  } cases[] = {{"br, gzip", "br"}, {"gzip", "gzip"}, {"deflate", "deflate"}, {"br;q=0, gzip", "gzip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    const ProgramRun run =
        RunCurl({"-v", "--compressed", "-H", std::string("Accept-Encoding: ") + c.accept, Url("/page")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == original) << run.out.size();
    EXPECT_NE(run.err.find(std::string("< Content-Encoding: ") + c.coding), std::string::npos) << run.err;
  }
  compression = saved;
  RebuildCompressionTable();
}

}  // namespace
}  // namespace bh
