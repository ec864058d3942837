// The HTTP server behind the wrappers a site listener puts on every accepted
// connection (read gate, throttled adapter, TLS), against real clients:
// curl over HTTPS both ways, downloads held to their throttle's rate, two
// downloads sharing one group's bucket, pipelined requests from h2load and
// from a raw socket, and clients that stay silent or leave early. Time moves
// by hand: whenever a connection waits for its throttle the test moves the
// clock 50 ms and ticks both throttles, so the rates are checked against
// simulated time, never against the wall clock.
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "core/meter/TrafficMeter.h"
#include "core/time/Clock.h"
#include "net/http/HttpServerHandle.h"
#include "net/socket/TcpSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "net/throttle/GroupBucket.h"
#include "net/throttle/Throttle.h"
#include "net/throttle/ThrottledStreamAdapter.h"
#include "net/tls/TlsSession.h"
#include "tests/net/http/HttpServerFixture.h"

namespace bh {
namespace {

std::string PemBlock(const char* label, const std::string& der) {
  const std::string b64 = Base64Encode(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

// Text that no stage can shorten by accident and whose every slice differs.
std::string Payload(size_t size) {
  std::string text;
  for (uint32_t i = 0; text.size() < size; ++i) text += std::to_string(i * 2654435761u) + (i % 13 ? " " : "\n");
  text.resize(size);
  return text;
}

// A throttle starts with one second's worth, so the rest of the bytes take
// (total - rate) / rate seconds.
double ExpectedMs(uint64_t total, uint32_t rate) { return double(total - rate) * 1000.0 / rate; }

// The bodies of the replies in `bytes`, in order, each framed by its
// Content-Length; parsing stops at the first reply that is not whole.
std::vector<std::string> ReplyBodies(const std::string& bytes) {
  std::vector<std::string> bodies;
  for (size_t at = 0; at < bytes.size();) {
    const size_t headEnd = bytes.find("\r\n\r\n", at);
    const size_t length = bytes.find("Content-Length: ", at);
    if (headEnd == std::string::npos || length == std::string::npos || length > headEnd) break;
    const size_t size = std::stoul(bytes.substr(length + 16, headEnd - length - 16));
    if (headEnd + 4 + size > bytes.size()) break;
    bodies.push_back(bytes.substr(headEnd + 4, size));
    at = headEnd + 4 + size;
  }
  return bodies;
}

class LimitedServerPeerTest : public test::NetLoopTest {
 protected:
  static constexpr size_t kMeters = 4;
  static constexpr uint32_t kTickMs = 50;
  static constexpr int kDrainedTurns = 3;

  // What a run moved, in simulated time.
  struct Pace {
    int ticks = 0;
    // Time from the first tick to the tick in which the last byte moved.
    uint32_t transferMs = 0;
    // The most bytes any tick left the connections ahead of the limit: the
    // first tick's full second, the rate since, and the few bytes each
    // request may be offered beyond its share.
    int64_t mostAheadOfLimit = INT64_MIN;
    // Outgoing bytes per connection (in order of acceptance) after each tick.
    std::vector<std::array<uint64_t, kMeters>> history;
    std::array<uint64_t, kMeters> moved{};
    uint64_t Total() const {
      uint64_t all = 0;
      for (uint64_t m : moved) all += m;
      return all;
    }
  };

  void SetUp() override {
    ListenResult listening = TcpListen(test::Loopback4());
    ASSERT_EQ(listening.code, 0u);
    listener_ = listening.listener;
    port_ = std::to_string(PackedPort(listener_->GetLocalAddress()));
    throttles_ = CreateThrottlePair();
  }
  void TearDown() override {
    // The throttles no longer tick once the client is done: lift the limits
    // and hand out what waits, so that a TLS session that closes below (its
    // close notification queued behind a grant) can finish its close
    // instead of holding itself and its adapter for good.
    if (!throttles_.empty()) {
      clock->AdvanceMilliseconds(kTickMs);
      const uint32_t now = uint32_t(MonotonicMilliseconds());
      for (ThrottleDirection direction : {ThrottleDirection::Incoming, ThrottleDirection::Outgoing}) {
        ThrottleOf(direction).SetProperty(Value(Throttle::kModePropertyId), Value(0u));
        ThrottleOf(direction).Tick(now);
      }
    }
    if (stop_) stop_();
    stop_ = nullptr;
    // A connection whose close is still on its way stays registered with
    // the throttles, which tick on in the next test: it must not keep
    // pointers to this fixture's meters and group.
    for (const InterfacePtr<IStrmSocket>& adapter : adapters_) {
      if (IProp* properties = CastTo<IProp>(adapter.Get())) {
        properties->Set(Value(kTrafficMetersPropertyId), Value(PointerList{}));
        properties->Set(Value(kGroupBucketsPropertyId), Value(PointerList{}));
      }
      adapter->Close();
    }
    adapters_.clear();
  }

  Throttle& ThrottleOf(ThrottleDirection direction) {
    return *static_cast<Throttle*>(CastTo<IProducer>(throttles_[size_t(direction)].Get()));
  }
  void Limit(ThrottleDirection direction, uint32_t rate) {
    ThrottleOf(direction).SetProperty(Value(Throttle::kModePropertyId), Value(1u));
    ThrottleOf(direction).SetProperty(Value(Throttle::kRatePropertyId), Value(rate));
  }

  // Serves `body` to every GET and takes the body of every PUT, answering
  // with its size. Each accepted connection is wrapped as a site listener
  // does: the read gate, the throttled adapter with the throttles, the
  // group buckets and meters of its own, then TLS when a context is given.
  void Serve(std::string body, TlsContextRef tls = nullptr) {
    auto wrap = [this, tls](InterfacePtr<ISocket> socket, HttpWrapCompletion done) -> HttpWrapCancel {
      InterfacePtr<IStrmSocket> adapter =
          CreateThrottledStreamAdapter(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket)));
      adapters_.push_back(adapter);
      IProp* properties = CastTo<IProp>(adapter.Get());
      properties->Set(Value(kThrottlesKey), Value(throttles_));
      if (grouped_) properties->Set(Value(kGroupBucketsPropertyId), Value(PointerList{&group_, nullptr}));
      if (accepted_ < kMeters) {
        properties->Set(Value(kTrafficMetersPropertyId),
                        Value(PointerList{&inMeters_[accepted_], nullptr, &meters_[accepted_]}));
        handles_[accepted_] = static_cast<TcpSocket*>(CastTo<IBufferedSocket>(socket.Get()))->Handle();
      }
      ++accepted_;
      if (!tls) {
        done(0, adapter);
        return [] {};
      }
      return AcceptTls(adapter, tls, nullptr,
                       [done](InterfacePtr<IStrmSocket> stream, NetErrorCode code) { done(code, stream); });
    };
    stop_ = StartHttpServer(
        listener_, wrap,
        [this, body = std::move(body)](HttpRequestHead head, HttpRespondFunction respond) {
          ++handled_;
          if (head.method != "PUT") {
            if (answer_) {
              answer_(head, std::move(respond));
            } else {
              respond(200, {{"Content-Type", "application/octet-stream"}}, body, nullptr, nullptr);
            }
            return;
          }
          respond(0, {}, {}, nullptr, [this](std::string upload, HttpTrailers, HttpReplyFunction reply) {
            uploaded_ = std::move(upload);
            reply(200, {{"Content-Type", "text/plain"}}, "stored " + std::to_string(uploaded_.size()) + "\n");
          });
        },
        nullptr, 1 << 20);
  }

  Pace Download(size_t size, uint32_t rate);

  // A server context for "site.test" with a new self-signed certificate,
  // which curl is given as its only authority.
  TlsContextRef SiteContext() {
    const CertificateAndKey site = MakeSelfSignedCertificate("XX", "Limited Peer", "site.test", 9);
    authority_ = std::string(getenv("HOME")) + "/limited-site.pem";
    std::ofstream(authority_) << PemBlock("CERTIFICATE", site.certificates[0]);
    TlsContextRef context = MakeTlsContextFromDer(site).context;
    EXPECT_TRUE(context);
    return context;
  }
  std::string SiteUrl(const std::string& path) const { return "https://site.test:" + port_ + path; }
  std::vector<std::string> HttpsCurl(std::vector<std::string> more) const {
    std::vector<std::string> all = {"--cacert", authority_, "--resolve", "site.test:" + port_ + ":127.0.0.1"};
    all.insert(all.end(), more.begin(), more.end());
    return test::Curl(all);
  }


  // Whether the system still holds bytes the server sent (unsent or not yet
  // acknowledged). While it does, a connection may wait for its socket
  // rather than for its throttle, and simulated time must not run on
  // ahead of real time. A closed or reset connection holds nothing.
  bool SystemHoldsOutput() const {
    for (int handle : handles_) {
      tcp_info info{};
      socklen_t size = sizeof info;
      if (handle < 0 || getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) continue;
      int queued = 0;
      if (info.tcpi_state != TCP_CLOSE && ioctl(handle, SIOCOUTQ, &queued) == 0 && queued > 0) return true;
    }
    return false;
  }

  // Runs `client` on a thread of its own while the loop serves it. On each
  // turn of the loop where a connection waits for a throttle (its socket
  // has taken all it was given, some turns ago, so that the socket's
  // writable event has been handled), and once `requests` requests have
  // been handled, the clock moves 50 ms and both throttles tick; `rate` is
  // the limit the connections together must keep in the `measured`
  // direction.
  Pace RunClient(const std::function<void()>& client, uint32_t rate, int requests = 0,
                 ThrottleDirection measured = ThrottleDirection::Outgoing) {
    std::array<TrafficMeter, kMeters>& meters = measured == ThrottleDirection::Outgoing ? meters_ : inMeters_;
    Pace pace;
    std::array<uint64_t, kMeters> seen{};
    auto look = [&] {
      for (size_t i = 0; i < kMeters; ++i) {
        const uint64_t now = meters[i].CurrentSecondBytes() + meters[i].NextSecondBytes();
        pace.moved[i] += now - seen[i];
        seen[i] = now;
      }
    };
    std::atomic<bool> clientDone{false};
    int turns = 0;
    int drainedTurns = 0;
    uint32_t simulatedMs = 0;
    uint64_t lastTotal = 0;
    std::function<void()> turn = [&] {
      look();
      if (clientDone) {
        Quit();
        return;
      }
      if (++turns == 3'000'000) {
        ADD_FAILURE() << "the client never finished";
        Quit();
        return;
      }
      const bool waiting = !ThrottleOf(ThrottleDirection::Incoming).GetPollList().empty() ||
                           !ThrottleOf(ThrottleDirection::Outgoing).GetPollList().empty();
      drainedTurns = SystemHoldsOutput() ? 0 : drainedTurns + 1;
      if (waiting && handled_ >= requests && drainedTurns > kDrainedTurns) {
        clock->AdvanceMilliseconds(kTickMs);
        const uint32_t now = uint32_t(MonotonicMilliseconds());
        // A meter closes its second when the clock passes it; count from
        // what it holds after that.
        for (size_t i = 0; i < kMeters; ++i) {
          meters[i].Advance(now);
          seen[i] = meters[i].CurrentSecondBytes() + meters[i].NextSecondBytes();
        }
        ThrottleOf(ThrottleDirection::Incoming).Tick(now);
        ThrottleOf(ThrottleDirection::Outgoing).Tick(now);
        look();
        ++pace.ticks;
        const int64_t allowed = int64_t(rate) + int64_t(simulatedMs) * rate / 1000 +
                                int64_t(pace.ticks) * int64_t(accepted_) * Throttle::kMinAllowance;
        pace.mostAheadOfLimit = std::max(pace.mostAheadOfLimit, int64_t(pace.Total()) - allowed);
        pace.history.push_back(pace.moved);
        if (pace.Total() > lastTotal) pace.transferMs = simulatedMs;
        lastTotal = pace.Total();
        simulatedMs += kTickMs;
      } else {
        std::this_thread::yield();
      }
      Soon(turn);
    };
    std::thread thread([&] {
      client();
      clientDone = true;
    });
    Soon(turn);
    RunLoop();
    thread.join();
    return pace;
  }

  InterfacePtr<IListeningSocket> listener_;
  std::string port_;
  std::string authority_;
  ObjectList throttles_;
  // The group every connection belongs to, when grouped_.
  GroupBucketPair group_;
  bool grouped_ = false;
  // What each connection sends and receives on the wire.
  std::array<TrafficMeter, kMeters> meters_;
  std::array<TrafficMeter, kMeters> inMeters_;
  // Every connection's throttled adapter, let go at the end of the test.
  std::vector<InterfacePtr<IStrmSocket>> adapters_;
  // The server's side of each connection, for the system's queue.
  std::array<int, kMeters> handles_{-1, -1, -1, -1};
  size_t accepted_ = 0;
  int handled_ = 0;
  std::string uploaded_;
  // When set, answers every GET in place of the served body.
  std::function<void(const HttpRequestHead&, HttpRespondFunction)> answer_;
  HttpServerStop stop_;
};

TEST_F(LimitedServerPeerTest, CurlGetsExactBodiesOverHttpsThroughALimitedAdapter) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  const std::string body = Payload(150000);
  Serve(body, SiteContext());
  // Both directions limited: the handshake and the requests wait for
  // grants as much as the replies do.
  constexpr uint32_t kRate = 64000;
  Limit(ThrottleDirection::Incoming, kRate);
  Limit(ThrottleDirection::Outgoing, kRate);
  test::ProgramRun curl;
  // Twice, on the one kept-alive connection.
  const Pace pace = RunClient([&] { curl = test::RunProgram(HttpsCurl({SiteUrl("/a"), SiteUrl("/b")})); }, kRate);
  EXPECT_EQ(curl.exitCode, 0) << curl.err;
  EXPECT_EQ(curl.out.size(), 2 * body.size());
  EXPECT_TRUE(curl.out == body + body);
  EXPECT_EQ(handled_, 2);
  EXPECT_EQ(accepted_, 1u);
  // The ciphertext on the wire, not the body, is what the throttle counts.
  EXPECT_GT(pace.Total(), 2 * body.size());
  EXPECT_LE(pace.mostAheadOfLimit, 0);
  EXPECT_GE(pace.transferMs, ExpectedMs(2 * body.size(), kRate) * 0.9);
}

TEST_F(LimitedServerPeerTest, CurlUploadsOverHttpsThroughALimitedAdapter) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  const std::string upload = Payload(100000);
  Serve("unused", SiteContext());
  constexpr uint32_t kRate = 40000;
  Limit(ThrottleDirection::Incoming, kRate);
  test::ProgramRun curl;
  const Pace pace = RunClient(
      [&] { curl = test::RunProgram(HttpsCurl({"-X", "PUT", "--data-binary", "@-", SiteUrl("/up")}), upload); },
      kRate, 0, ThrottleDirection::Incoming);
  EXPECT_EQ(curl.exitCode, 0) << curl.err;
  EXPECT_EQ(curl.out, "stored 100000\n");
  EXPECT_TRUE(uploaded_ == upload) << uploaded_.size() << " of " << upload.size();
  EXPECT_GT(pace.Total(), upload.size());
  EXPECT_LE(pace.mostAheadOfLimit, 0);
  // Never faster than the limit. A tick may find fewer bytes arrived than
  // it grants (the receive buffer of a new connection is small, and the
  // client's system sends as its window opens, in real time), so the
  // upper bound is looser than for downloads.
  EXPECT_GE(pace.transferMs, ExpectedMs(pace.Total(), kRate) * 0.9);
  EXPECT_LE(pace.transferMs, ExpectedMs(pace.Total(), kRate) * 1.5);
}

// A client that connects and never starts its handshake holds nothing for
// long: the handshake's time-out ends it, and so does stopping the server
// while the handshake waits.
TEST_F(LimitedServerPeerTest, SilentTlsClientsAreDroppedOnTimeOutAndOnStop) {
  Serve("unused", SiteContext());
  const PackedAddress address = listener_->GetLocalAddress();
  bool timedOut = false, stopped = false, openBeforeTimeOut = false;
  RunClient(
      [&] {
        test::Fd first = test::ConnectBlocking(address);
        ASSERT_TRUE(WaitOnLoop([&] { return accepted_ == 1; }));
        OnLoop([&] { clock->AdvanceMilliseconds(uint64_t(g_sslAcceptTimeoutSeconds) * 1000 - 1000); });
        for (int turns = 0; turns < 3; ++turns) OnLoop([] {});
        pollfd waiting{first.Get(), POLLIN, 0};
        openBeforeTimeOut = poll(&waiting, 1, 0) == 0;
        OnLoop([&] { clock->AdvanceMilliseconds(2000); });
        timedOut = test::PeerClosed(first.Get());

        test::Fd second = test::ConnectBlocking(address);
        ASSERT_TRUE(WaitOnLoop([&] { return accepted_ == 2; }));
        OnLoop([&] {
          stop_();
          stop_ = nullptr;
        });
        stopped = test::PeerClosed(second.Get());
      },
      0);
  EXPECT_TRUE(openBeforeTimeOut);
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(handled_, 0);
}

// One curl download of `size` bytes with the outgoing direction limited
// to `rate`; time starts when the request has arrived.
LimitedServerPeerTest::Pace LimitedServerPeerTest::Download(size_t size, uint32_t rate) {
  const std::string body = Payload(size);
  Serve(body);
  Limit(ThrottleDirection::Outgoing, rate);
  test::ProgramRun curl;
  Pace pace = RunClient([&] { curl = test::RunProgram(test::Curl({"http://127.0.0.1:" + port_ + "/file"})); }, rate, 1);
  EXPECT_EQ(curl.exitCode, 0) << curl.err;
  EXPECT_TRUE(curl.out == body) << curl.out.size() << " of " << body.size();
  EXPECT_GE(pace.Total(), body.size());
  EXPECT_LE(pace.mostAheadOfLimit, 0);
  return pace;
}

TEST_F(LimitedServerPeerTest, DownloadLandsWithinATenthOfItsLimit) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  constexpr uint32_t kRate = 50000;
  const Pace pace = Download(500000, kRate);
  EXPECT_GE(pace.transferMs, ExpectedMs(pace.Total(), kRate) * 0.9);
  EXPECT_LE(pace.transferMs, ExpectedMs(pace.Total(), kRate) * 1.1);
}

// A new connection's send buffer starts at 4096 bytes and offers three
// quarters of it per grant, about 61 KB/s at one grant per tick, until the
// adapter has measured three seconds of traffic. A faster limit is reached
// from then on, and is never exceeded before.
TEST_F(LimitedServerPeerTest, FasterDownloadReachesItsLimitOnceTheBufferFollowsTheRate) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  constexpr uint32_t kRate = 100000;
  const Pace pace = Download(1000000, kRate);
  EXPECT_GE(pace.transferMs, ExpectedMs(pace.Total(), kRate) * 0.9);
  // From four seconds on (the first measurement plus the budget it had
  // saved up) to the last byte.
  constexpr size_t kSettled = 4000 / kTickMs;
  const size_t last = pace.transferMs / kTickMs;
  ASSERT_GT(last, kSettled + 20);
  const double steady = double(pace.history[last][0] - pace.history[kSettled][0]) * 1000.0 /
                        double((last - kSettled) * kTickMs);
  EXPECT_GE(steady, kRate * 0.9);
  EXPECT_LE(steady, kRate * 1.1);
}

TEST_F(LimitedServerPeerTest, TwoDownloadsShareTheirGroupBucket) {
  if (!test::HaveCurl()) GTEST_SKIP() << "curl is not installed";
  constexpr uint32_t kGroupRate = 50000;
  group_.outgoing.SetRate(kGroupRate);
  grouped_ = true;
  const std::string body = Payload(150000);
  Serve(body);
  // The throttle alone would allow ten times as much: the bucket limits.
  Limit(ThrottleDirection::Outgoing, kGroupRate * 10);
  test::ProgramRun first, second;
  const Pace pace = RunClient(
      [&] {
        const std::vector<std::string> argv = test::Curl({"http://127.0.0.1:" + port_ + "/file"});
        std::thread other([&] { second = test::RunProgram(argv); });
        first = test::RunProgram(argv);
        other.join();
      },
      kGroupRate, 2);
  for (const test::ProgramRun* run : {&first, &second}) {
    EXPECT_EQ(run->exitCode, 0) << run->err;
    EXPECT_TRUE(run->out == body) << run->out.size() << " of " << body.size();
  }
  ASSERT_EQ(accepted_, 2u);
  EXPECT_LE(pace.mostAheadOfLimit, 0);
  EXPECT_GE(pace.transferMs, ExpectedMs(pace.Total(), kGroupRate) * 0.9);
  EXPECT_LE(pace.transferMs, ExpectedMs(pace.Total(), kGroupRate) * 1.1);
  // Once the bucket has handed out the full second it started with (in the
  // first two ticks), no simulated second moves more than the group's rate
  // and the few bytes of the minimum offers.
  constexpr size_t kSecond = 1000 / kTickMs;
  for (size_t i = 1; i + kSecond < pace.history.size(); ++i) {
    const uint64_t inSecond = pace.history[i + kSecond][0] + pace.history[i + kSecond][1] - pace.history[i][0] -
                              pace.history[i][1];
    EXPECT_LE(inSecond, kGroupRate + kSecond * 2 * Throttle::kMinAllowance) << "from tick " << i;
  }
  // Both move together: when the first has all its bytes the other has at
  // least most of its own.
  for (const auto& moved : pace.history) {
    if (moved[0] < pace.moved[0] && moved[1] < pace.moved[1]) continue;
    EXPECT_GE(moved[0] * 10, pace.moved[0] * 7);
    EXPECT_GE(moved[1] * 10, pace.moved[1] * 7);
    break;
  }
}

// Pipelined requests through a limited adapter, the first answered only
// some turns of the loop later: every reply comes back whole, in the order
// of the requests.
TEST_F(LimitedServerPeerTest, PipelinedRepliesThroughALimitedAdapterComeInRequestOrder) {
  auto bodyFor = [](const std::string& path) { return path + ":" + Payload(9000 + 1000 * path.size()); };
  std::function<void(int, HttpRespondFunction)> later = [&](int turns, HttpRespondFunction respond) {
    if (turns == 0) {
      respond(200, {}, bodyFor("/slow"), nullptr, nullptr);
      return;
    }
    Soon([&later, turns, respond = std::move(respond)]() mutable { later(turns - 1, std::move(respond)); });
  };
  answer_ = [&](const HttpRequestHead& head, HttpRespondFunction respond) {
    if (head.path == "/slow") {
      later(100, std::move(respond));
    } else {
      respond(200, {}, bodyFor(head.path), nullptr, nullptr);
    }
  };
  Serve("unused");
  Limit(ThrottleDirection::Outgoing, 40000);
  const std::vector<std::string> paths = {"/slow", "/a", "/bb", "/ccc", "/dddd"};
  std::string pipeline;
  for (const std::string& path : paths) {
    pipeline += "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + (path == paths.back() ? "Connection: close\r\n" : "") +
                "\r\n";
  }
  std::string replies;
  const Pace pace = RunClient(
      [&] {
        test::Fd fd = test::ConnectBlocking(listener_->GetLocalAddress());
        test::WriteAll(fd.Get(), pipeline);
        replies = test::ReadUntil(fd.Get());
      },
      40000);
  std::vector<std::string> expected;
  for (const std::string& path : paths) expected.push_back(bodyFor(path));
  EXPECT_EQ(ReplyBodies(replies), expected);
  EXPECT_EQ(handled_, 5);
  EXPECT_LE(pace.mostAheadOfLimit, 0);
}

// A client that leaves in the middle of a limited download: the connection
// ends and its consumer leaves the throttle, which then has nobody to poll.
TEST_F(LimitedServerPeerTest, ClientLeavingMidDownloadLeavesTheThrottle) {
  Serve(Payload(400000));
  Limit(ThrottleDirection::Outgoing, 40000);
  bool left = false;
  size_t got = 0;
  RunClient(
      [&] {
        test::Fd fd = test::ConnectBlocking(listener_->GetLocalAddress());
        test::WriteAll(fd.Get(), "GET /file HTTP/1.1\r\nHost: x\r\n\r\n");
        got = test::ReadUntil(fd.Get(), [](const std::string& bytes) { return bytes.size() >= 60000; }).size();
        fd.Reset();
        left = WaitOnLoop([&] {
          return ThrottleOf(ThrottleDirection::Outgoing).GetPollList().empty() &&
                 ThrottleOf(ThrottleDirection::Outgoing).GetRequests().empty();
        });
      },
      40000, 1);
  EXPECT_GE(got, 60000u);
  EXPECT_TRUE(left);
}

// Ten requests in flight on one connection, a hundred in all, through the
// same wrappers without a limit.
TEST_F(LimitedServerPeerTest, H2loadPipelinesAHundredRequests) {
  if (access("/usr/bin/h2load", X_OK) != 0) GTEST_SKIP() << "h2load (nghttp2-client) is not installed";
  Serve("pipelined\n");
  test::ProgramRun h2load;
  RunClient(
      [&] {
        h2load = test::RunProgram(
            {"/usr/bin/h2load", "--h1", "-m", "10", "-n", "100", "-c", "1", "http://127.0.0.1:" + port_ + "/"});
      },
      0);
  EXPECT_EQ(h2load.exitCode, 0) << h2load.err;
  EXPECT_NE(h2load.out.find("100 done, 100 succeeded, 0 failed, 0 errored"), std::string::npos) << h2load.out;
  EXPECT_EQ(handled_, 100);
  EXPECT_EQ(accepted_, 1u);
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

using ServerPeerLeavesTest = test::HttpServerTest;

// A client that goes away, closing or resetting, while its request waits
// for an answer: the server notices at once, though it has nothing to
// write, and the request's user hears the end.
TEST_F(ServerPeerLeavesTest, ClientLeavingWhileItsRequestWaitsEndsTheExchange) {
  handler = [](test::Exchange&) {};  // never answers
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    exchanges.clear();
    bool waiting = false, noticed = false;
    RunClient([&] {
      test::Fd fd = test::ConnectBlocking(address);
      test::WriteAll(fd.Get(), "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
      waiting = WaitOnLoop([&] { return exchanges.size() == 1 && exchanges.back()->ended; });
      if (reset) {
        const linger abortive{1, 0};
        setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
      }
      fd.Reset();
      noticed = WaitOnLoop([&] { return exchanges.back()->closed && Server().ConnectionCount() == 0; });
    });
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(noticed);
  }
}

}  // namespace
}  // namespace bh
