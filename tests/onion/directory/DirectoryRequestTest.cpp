// Directory requests: the request texts, and replies from a scripted
// directory server on loopback.
#include "onion/directory/DirectoryRequest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "onion/OnionErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/http/client/ClientTestSupport.h"

namespace bh {
namespace {

const PackedAddress kServer = ParseAddress("192.0.2.7", 9030);

TEST(DirectoryRequestTest, RequestTexts) {
  const std::string accept = "Accept-Encoding: default, gzip, identity\r\n";
  EXPECT_EQ(ConsensusRequestText(kServer, "", 0, 5).text,
            "GET /tor/status-vote/current/consensus-microdesc.z HTTP/1.0\r\nHost: 192.0.2.7:9030\r\n" + accept + "\r\n");
  const std::string hash = std::string(31, '\x01') + "\xAB";
  const ConsensusRequest withDiff = ConsensusRequestText(kServer, hash, 0, 5);
  EXPECT_EQ(withDiff.hashSent, hash);
  std::string hex;
  for (int i = 0; i < 31; ++i) hex += "01";
  EXPECT_TRUE(withDiff.text.ends_with(accept + "X-Or-Diff-From-Consensus: " + hex + "AB\r\n\r\n"));
  // Two bad diffs within three minutes: the whole document, once more after.
  EXPECT_TRUE(ConsensusRequestText(kServer, hash, 1000, 181'000).hashSent.empty());
  EXPECT_EQ(ConsensusRequestText(kServer, hash, 1000, 181'001).hashSent, hash);
  EXPECT_TRUE(ConsensusRequestText(kServer, hash, 0xFFFFF000u, 1000).hashSent.empty());  // across the wrap

  const std::string low(32, '\x00');
  const std::string high(32, '\xFF');
  EXPECT_EQ(MicrodescRequestText(kServer, {low, high}),
            "GET /tor/micro/d/" + std::string(43, 'A') + "-" + std::string(42, '/') + "8.z HTTP/1.0\r\nHost: "
            "192.0.2.7:9030\r\n" + accept + "\r\n");
  EXPECT_EQ(CertsRequestText(kServer), "GET /tor/keys/all.z HTTP/1.0\r\nHost: 192.0.2.7:9030\r\n" + accept + "\r\n");
}

TEST(DirectoryRequestTest, ReplyLimit) {
  constexpr uint64_t kUnknown = ~uint64_t{0};
  ReplyLimit announced;
  EXPECT_FALSE(announced.Accept(10, 10'000'000 - 10));
  ReplyLimit fits;
  EXPECT_TRUE(fits.Accept(9, 9'999'990));
  ReplyLimit open;
  EXPECT_TRUE(open.Accept(10'000'000, kUnknown));
  EXPECT_FALSE(open.Accept(1, kUnknown));
}

class DirectoryRequestLoopTest : public test::NetLoopTest {
 protected:
  struct Outcome {
    std::string body;
    NetErrorCode code = 0xFFFFFFFF;
  };
  Outcome Fetch(const PackedAddress& server, DirectoryHeadCheck check) {
    Outcome outcome;
    std::function<void()> cancel;
    Soon([&] {
      cancel = StartDirectoryRequest(server, CertsRequestText(server), std::move(check),
                                     [&](std::string body, NetErrorCode code) {
                                       outcome = {std::move(body), code};
                                       Quit();
                                     });
    });
    RunLoop();
    return outcome;
  }
  static NetErrorCode Only200(uint32_t status) { return status == 200 ? 0 : onionerr::kBadResponse; }
};

TEST_F(DirectoryRequestLoopTest, Replies) {
  struct Case {
    const char* name;
    std::string reply;
    NetErrorCode code;
    size_t bodySize;
  };
  const std::string big(10'000'000, 'x');
  const Case cases[] = {
      {"document", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0, 5},
      {"not found", "HTTP/1.0 404 Not found\r\n\r\n", onionerr::kBadResponse, 0},
      {"announced too long", "HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n" + big, onionerr::kResponseOverflow,
       0},
      {"announced at the limit", "HTTP/1.0 200 OK\r\nContent-Length: 9999999\r\n\r\n" + big.substr(1), 0, 9'999'999},
      {"unannounced at the limit", "HTTP/1.0 200 OK\r\n\r\n" + big, 0, 10'000'000},
      {"unannounced past the limit", "HTTP/1.0 200 OK\r\n\r\n" + big + "y", onionerr::kResponseOverflow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedServer server([&](const test::SeenRequest&) { return test::ScriptedServer::Answer(c.reply); });
    const Outcome outcome = Fetch(server.Address(), Only200);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.body.size(), c.bodySize);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].head.starts_with("GET /tor/keys/all.z HTTP/1.0\r\nHost: 127.0.0.1:"));
  }
}

TEST_F(DirectoryRequestLoopTest, RefusedConnection) {
  PackedAddress closed;
  {
    test::PlainListener probe;
    closed = probe.address;
  }
  const Outcome outcome = Fetch(closed, Only200);
  EXPECT_NE(outcome.code, 0u);
  EXPECT_NE(outcome.code, 0xFFFFFFFFu);

  // A request cancelled at once never reports.
  bool called = false;
  Soon([&] {
    StartDirectoryRequest(closed, "x", Only200, [&](std::string, NetErrorCode) { called = true; })();
    Soon([&] { Soon([&] { Quit(); }); });
  });
  RunLoop();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace bh
