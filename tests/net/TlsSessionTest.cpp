#include "net/tls/TlsSession.h"

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "net/NetworkLoop.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// One end of an in-memory byte pipe: what one end sends reaches the other
// end's user from a posted task, as a socket's bytes would.
class PipeEnd : public ObjectImpl<ObjectImplRoot, IStrmSocket> {
 public:
  static void MakePair(InterfacePtr<IStrmSocket>& a, InterfacePtr<IStrmSocket>& b) {
    auto shared = std::make_shared<Ends>();
    auto* x = new RefCounted<PipeEnd>();
    auto* y = new RefCounted<PipeEnd>();
    a = InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(x));
    b = InterfacePtr<IStrmSocket>(static_cast<IStrmSocket*>(y));
    shared->ends[0] = x;
    shared->ends[1] = y;
    x->Bind(shared, 0);
    y->Bind(shared, 1);
  }
  ~PipeEnd() { ends_->ends[side_] = nullptr; }
  void* Cast(InterfaceId id) override {
    if (id == ISocket::kId) return static_cast<ISocket*>(this);
    return ObjectImpl::Cast(id);
  }
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = user ? CastTo<IStrmSocketUser>(user) : nullptr; }
  ISocketUser* GetUser() override { return user_; }
  void Close() override {
    user_ = nullptr;
    if (closed_) return;
    closed_ = true;
    OnOther([](PipeEnd& other) {
      other.closed_ = true;
      if (IStrmSocketUser* user = std::exchange(other.user_, nullptr)) user->OnClosed(0);
    });
  }
  std::string Send(std::string&& bytes) override {
    if (closed_) return {};
    OnOther([bytes = std::move(bytes)](PipeEnd& other) mutable {
      if (other.user_) other.user_->OnReceived(std::move(bytes));
    });
    return {};
  }
  void RequestWritable() override {
    auto ends = ends_;
    int side = side_;
    PostTask(GetNetworkTaskQueue(), [ends, side]() {
      PipeEnd* self = ends->ends[side];
      if (self && self->user_) self->user_->OnWritable();
    });
  }

 private:
  struct Ends {
    PipeEnd* ends[2] = {nullptr, nullptr};
  };
  void Bind(std::shared_ptr<Ends> ends, int side) {
    ends_ = std::move(ends);
    side_ = side;
  }
  template <class F>
  void OnOther(F fn) {
    auto ends = ends_;
    int other = 1 - side_;
    PostTask(GetNetworkTaskQueue(), [ends, other, fn = std::move(fn)]() mutable {
      if (PipeEnd* end = ends->ends[other]) fn(*end);
    });
  }

  std::shared_ptr<Ends> ends_;
  int side_ = 0;
  bool closed_ = false;
  IStrmSocketUser* user_ = nullptr;
};

// A stream user that gathers what it receives and ends the loop once it has
// `expected` bytes.
class GatheringUser final : public IStrmSocketUser {
 public:
  GatheringUser(size_t expected, std::function<void()> done) : expected_(expected), done_(std::move(done)) {}
  void* Cast(InterfaceId id) override {
    return id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { closed = static_cast<int64_t>(code); }
  void OnReceived(std::string&& bytes) override {
    received += bytes;
    if (received.size() >= expected_ && done_) std::exchange(done_, nullptr)();
  }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }
  std::string received;
  int64_t closed = -1;

 private:
  size_t expected_;
  std::function<void()> done_;
};

std::string Pem(const std::string& der) {
  return "-----BEGIN CERTIFICATE-----\n" + Base64Encode(der) + "\n-----END CERTIFICATE-----\n";
}

class TlsSessionTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Test", "trusted.test", 1));
    untrusted_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Test", "untrusted.test", 2));
    ASSERT_TRUE(AddTrustedRootPem(Pem(trusted_->certificates[0])));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete untrusted_;
  }

  // Runs what closing the pipes posted, so that no task outlives the test.
  void TearDown() override {
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  struct Outcome {
    NetErrorCode client = 1;
    NetErrorCode server = 1;
    InterfacePtr<IStrmSocket> clientStream;
    InterfacePtr<IStrmSocket> serverStream;
  };

  // Runs one handshake between our client and our server; the loop ends when
  // both sides have their answer.
  Outcome Handshake(const CertificateAndKey& serverCredentials, const std::string& host, TlsPeerCheck check,
                    TlsServerNameSelection select = {}) {
    Outcome outcome;
    int answers = 0;
    auto answered = [&] {
      if (++answers == 2) Quit();
    };
    TlsContextRef context = MakeTlsContextFromDer(serverCredentials).context;
    Soon([&] {
      InterfacePtr<IStrmSocket> a, b;
      PipeEnd::MakePair(a, b);
      AcceptTls(b, context, select, [&](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
        outcome.server = code;
        outcome.serverStream = std::move(s);
        answered();
      });
      StartTls(a, host, check, [&](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
        outcome.client = code;
        outcome.clientStream = std::move(s);
        answered();
      });
    });
    RunLoop();
    return outcome;
  }

  static CertificateAndKey* trusted_;
  static CertificateAndKey* untrusted_;
};
CertificateAndKey* TlsSessionTest::trusted_ = nullptr;
CertificateAndKey* TlsSessionTest::untrusted_ = nullptr;

TEST_F(TlsSessionTest, ClientChecksTheServerAsAsked) {
  struct Case {
    const char* name;
    bool trustedServer;
    std::string host;
    TlsPeerCheck check;
    NetErrorCode client;
  };
  const Case cases[] = {
      {"trusted and named", true, "trusted.test", TlsPeerCheck::kCheckHost, 0},
      {"another name", true, "other.test", TlsPeerCheck::kCheckHost, neterr::kTlsBadData},
      {"untrusted root", false, "untrusted.test", TlsPeerCheck::kCheckHost, neterr::kTlsBadData},
      {"no check asked", false, "", TlsPeerCheck::kNone, 0},
      {"empty host cannot be checked", true, "", TlsPeerCheck::kCheckHost, neterr::kTlsBadData},
      {"address literal is no DNS name", true, "127.0.0.1", TlsPeerCheck::kCheckHost, neterr::kTlsBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Handshake(c.trustedServer ? *trusted_ : *untrusted_, c.host, c.check);
    EXPECT_EQ(outcome.client, c.client);
    EXPECT_EQ(outcome.clientStream != nullptr, c.client == 0);
  }
}

TEST_F(TlsSessionTest, ServerChoosesTheContextByName) {
  TlsContextRef other = MakeTlsContextFromDer(*untrusted_).context;
  std::vector<std::string> seen;
  auto select = [&](const std::string& name) -> TlsContextRef {
    seen.push_back(name);
    return name == "untrusted.test" ? other : nullptr;
  };
  Outcome named = Handshake(*trusted_, "untrusted.test", TlsPeerCheck::kNone, select);
  EXPECT_EQ(named.client, 0u);
  EXPECT_EQ(named.server, 0u);
  Outcome refused = Handshake(*trusted_, "nobody.test", TlsPeerCheck::kNone, select);
  EXPECT_NE(refused.server, 0u);
  EXPECT_NE(refused.client, 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"untrusted.test", "nobody.test"}));
  // An address is never sent as a server name.
  seen.clear();
  Outcome address = Handshake(*trusted_, "127.0.0.1", TlsPeerCheck::kNone, select);
  EXPECT_EQ(address.server, 0u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(TlsSessionTest, SilentPeerTimesOut) {
  InterfacePtr<IStrmSocket> a, b;
  PipeEnd::MakePair(a, b);
  NetErrorCode code = 1;
  Soon([&] {
    StartTls(a, "trusted.test", TlsPeerCheck::kCheckHost, [&](InterfacePtr<IStrmSocket> s, NetErrorCode c) {
      EXPECT_FALSE(s);
      code = c;
      Quit();
    });
    clock->Advance(uint64_t(g_sslTimeoutSeconds) * 1000000000ull + 1);
  });
  RunLoop();
  EXPECT_EQ(code, neterr::kTlsTimedOut);
}

TEST_F(TlsSessionTest, StreamClosingDuringTheHandshakeIsADrop) {
  InterfacePtr<IStrmSocket> a, b;
  PipeEnd::MakePair(a, b);
  NetErrorCode code = 1;
  Soon([&] {
    StartTls(a, "", TlsPeerCheck::kNone, [&](InterfacePtr<IStrmSocket> s, NetErrorCode c) {
      EXPECT_FALSE(s);
      code = c;
      Quit();
    });
    b->Close();
  });
  RunLoop();
  EXPECT_EQ(code, neterr::kTlsDropped);
}

TEST_F(TlsSessionTest, AbortEndsTheHandshakeSilently) {
  InterfacePtr<IStrmSocket> a, b;
  PipeEnd::MakePair(a, b);
  bool called = false;
  Soon([&] {
    TlsAbort abort = StartTls(a, "", TlsPeerCheck::kNone, [&](InterfacePtr<IStrmSocket>, NetErrorCode) {
      called = true;
    });
    abort();
    clock->Advance(uint64_t(g_sslTimeoutSeconds) * 1000000000ull + 1);
    Soon([this] { Soon([this] { Quit(); }); });
  });
  RunLoop();
  EXPECT_FALSE(called);
}

TEST_F(TlsSessionTest, DataFlowsThroughOpenSessions) {
  Outcome outcome = Handshake(*trusted_, "trusted.test", TlsPeerCheck::kCheckHost);
  ASSERT_EQ(outcome.client, 0u);
  ASSERT_EQ(outcome.server, 0u);
  EXPECT_EQ(outcome.clientStream->Send(""), "");
  auto* props = CastTo<IProp>(outcome.clientStream.Get());
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->Get(Value(TlsSession::kIsSslPropertyId)), Value(int32_t{1}));
  // Larger than one record, so the reader gets it in pieces.
  std::string message(40000, 'x');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  GatheringUser serverUser(message.size(), [this] { Quit(); });
  outcome.serverStream->SetUser(&serverUser);
  Soon([&] {
    std::string rest = outcome.clientStream->Send(std::string(message));
    // Partial writes: offer the rest again until all is taken (bounded).
    for (int i = 0; i < 10 && !rest.empty(); ++i) rest = outcome.clientStream->Send(std::move(rest));
    EXPECT_TRUE(rest.empty());
  });
  RunLoop();
  EXPECT_EQ(serverUser.received, message);
  outcome.serverStream->SetUser(nullptr);
  outcome.clientStream->Close();
  outcome.serverStream->Close();
}

}  // namespace
}  // namespace bh
