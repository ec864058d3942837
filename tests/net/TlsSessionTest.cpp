#include "net/tls/TlsSession.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>

#include "base/text/BaseEncoding.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "net/NetworkLoop.h"
#include "net/settings/NetworkSettings.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// Bytes a pipe end takes per Send (0: all), as a socket whose buffer is
// nearly full takes part of what it is offered.
size_t g_pipeSendLimit = 0;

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
    std::string rest;
    if (g_pipeSendLimit != 0 && bytes.size() > g_pipeSendLimit) {
      // Copies out what it takes and leaves the argument as it was, as a
      // stream may: the caller must not count on it being emptied.
      rest = bytes.substr(g_pipeSendLimit);
      std::string taken = bytes.substr(0, g_pipeSendLimit);
      OnOther([taken = std::move(taken)](PipeEnd& other) mutable {
        if (other.user_) other.user_->OnReceived(std::move(taken));
      });
      return rest;
    }
    OnOther([bytes = std::move(bytes)](PipeEnd& other) mutable {
      if (other.user_) other.user_->OnReceived(std::move(bytes));
    });
    return rest;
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

// A stream user that logs what it receives ("data") and its end
// ("closed:<code>"), and runs an optional hook after each.
class RecordingUser final : public IStrmSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IStrmSocketUser::kId || id == ISocketUser::kId || id == IObj::kId ? this : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode code) override { Note("closed:" + std::to_string(code)); }
  void OnReceived(std::string&& bytes) override {
    received += bytes;
    Note("data");
  }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }

  bool Heard(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }

  std::vector<std::string> log;
  std::string received;
  std::function<void(const std::string&)> hook;

 private:
  void Note(const std::string& what) {
    log.push_back(what);
    if (hook) hook(what);
  }
};

// What OpenSSL reports of the server connections of an observed context:
// alerts read ("alert:<text>"), and the connection once its handshake is done.
struct ServerObserver {
  std::vector<std::string> events;
  SSL* connection = nullptr;
};
ServerObserver* g_observer = nullptr;

void ObserveServer(const SSL* ssl, int where, int value) {
  if (!g_observer) return;
  if (where & SSL_CB_READ_ALERT) g_observer->events.push_back(std::string("alert:") + SSL_alert_desc_string_long(value));
  if (where & SSL_CB_HANDSHAKE_DONE) g_observer->connection = const_cast<SSL*>(ssl);
}

std::string Pem(const std::string& der) {
  return "-----BEGIN CERTIFICATE-----\n" + Base64Encode(der) + "\n-----END CERTIFICATE-----\n";
}

class TlsSessionTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    // Trusted roots stay for the process: each run of the suite gets names
    // of its own, so that no earlier root with the same name is found first.
    static int run = 0;
    const std::string organisation = "Test " + std::to_string(++run);
    trusted_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", organisation, "trusted.test", 1));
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
                    TlsServerNameSelection select = {}, TlsContextRef context = nullptr) {
    Outcome outcome;
    int answers = 0;
    auto answered = [&] {
      if (++answers == 2) Quit();
    };
    if (!context) context = MakeTlsContextFromDer(serverCredentials).context;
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

  // A context for the trusted certificate whose connections `observer` watches.
  static TlsContextRef ObservedContext(ServerObserver& observer) {
    g_observer = &observer;
    TlsContextRef context = MakeTlsContextFromDer(*trusted_).context;
    SSL_CTX_set_info_callback(context->Native(), ObserveServer);
    return context;
  }

  // Runs the loop until the tasks posted so far (and those they post) ran.
  void Settle() {
    Soon([this] { Soon([this] { Soon([this] { Quit(); }); }); });
    RunLoop();
  }
  // Runs the loop until `done` holds (checked between tasks, bounded in
  // real time: the handshakes run on the socket threads).
  void RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + test::kPatience;
    std::function<void()> check = [&] {
      if (done() || std::chrono::steady_clock::now() > limit) {
        Quit();
      } else {
        Soon(check);
      }
    };
    Soon(check);
    RunLoop();
    EXPECT_TRUE(done());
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
      // A server without a selection serves its context for any name.
      {"any name, no selection", true, "any.test", TlsPeerCheck::kNone, 0},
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

TEST_F(TlsSessionTest, SendBeforeTheHandshakeEndsTakesNothing) {
  InterfacePtr<IStrmSocket> a, b;
  PipeEnd::MakePair(a, b);
  Soon([&] {
    TlsSession* session = nullptr;
    InterfacePtr<IStrmSocket> stream = TlsSession::Create(&session);
    session->Start(TlsSession::Role::kClient, nullptr, nullptr, a, "", TlsPeerCheck::kNone, [](NetErrorCode) {});
    EXPECT_EQ(stream->Send("early"), "early");
    EXPECT_EQ(stream->Send(""), "");
    stream->Close();
    Quit();
  });
  RunLoop();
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

// Ciphertext the stream below leaves goes out first, in order, when it
// is writable again.
TEST_F(TlsSessionTest, CiphertextTakenInPiecesArrivesWholeAndInOrder) {
  Outcome outcome = Handshake(*trusted_, "trusted.test", TlsPeerCheck::kCheckHost);
  ASSERT_EQ(outcome.client, 0u);
  ASSERT_EQ(outcome.server, 0u);
  struct LimitReset {
    ~LimitReset() { g_pipeSendLimit = 0; }
  } reset;
  g_pipeSendLimit = 1000;
  std::string message(100000, 'x');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 23);
  GatheringUser serverUser(message.size(), [this] { Quit(); });
  outcome.serverStream->SetUser(&serverUser);
  Soon([&] {
    // Several sends, so later ciphertext queues behind what is left over.
    std::string rest = outcome.clientStream->Send(std::string(message));
    for (int i = 0; i < 20 && !rest.empty(); ++i) rest = outcome.clientStream->Send(std::move(rest));
    EXPECT_TRUE(rest.empty());
  });
  RunLoop();
  EXPECT_EQ(serverUser.received.size(), message.size());
  EXPECT_TRUE(serverUser.received == message);
  outcome.serverStream->SetUser(nullptr);
  outcome.clientStream->Close();
  outcome.serverStream->Close();
}

TEST_F(TlsSessionTest, TimeOutsFollowTheirSettings) {
  CreateNetworkSettingsObjects();
  DeclareTlsSettings();
  const Value declared = GetSettingsRegistry()->Get(Value(kSslAcceptTimeoutSettingId));
  ASSERT_EQ(declared.GetList().size(), 7u);
  EXPECT_EQ(declared.GetList()[6].GetString(), "SSL");
  EXPECT_EQ(HashName("ssl_timeout"), kSslTimeoutSettingId);
  EXPECT_EQ(HashName("ssl_accept_timeout"), kSslAcceptTimeoutSettingId);
  SetNetworkSetting(Value(kSslTimeoutSettingId), Value(1u));
  SetNetworkSetting(Value(kSslAcceptTimeoutSettingId), Value(700u));
  RefreshBoundSettings();
  EXPECT_EQ(g_sslTimeoutSeconds, 3u);
  EXPECT_EQ(g_sslAcceptTimeoutSeconds, 600u);
  SetNetworkSetting(Value(kSslTimeoutSettingId), Value(40u));
  SetNetworkSetting(Value(kSslAcceptTimeoutSettingId), Value(50u));
  RefreshBoundSettings();

  // Neither peer ever speaks: the client's hello goes into a pipe nobody reads.
  InterfacePtr<IStrmSocket> a, b, c, d;
  PipeEnd::MakePair(a, b);
  PipeEnd::MakePair(c, d);
  std::vector<std::string> answers;
  auto note = [&](const char* who) {
    return [&answers, who](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
      EXPECT_FALSE(s);
      answers.push_back(std::string(who) + ":" + std::to_string(code));
    };
  };
  const uint64_t second = 1000000000ull;
  Soon([&] {
    StartTls(a, "trusted.test", TlsPeerCheck::kCheckHost, note("client"));
    AcceptTls(c, MakeTlsContextFromDer(*trusted_).context, {}, note("server"));
    clock->Advance(39 * second);
  });
  Settle();
  EXPECT_TRUE(answers.empty());
  // A millisecond past the limit: each reading of the strictly increasing
  // clock while the manual clock stands still counts a nanosecond on, so
  // the deadline lies a few nanoseconds past the whole seconds.
  Soon([&] { clock->Advance(second + 1000000); });
  Settle();
  EXPECT_EQ(answers, std::vector<std::string>{"client:" + std::to_string(neterr::kTlsTimedOut)});
  Soon([&] { clock->Advance(10 * second); });
  Settle();
  EXPECT_EQ(answers.size(), 2u);
  if (answers.size() == 2) {
    EXPECT_EQ(answers[1], "server:" + std::to_string(neterr::kTlsTimedOut));
  }

  DestroyNetworkSettingsObjects();
  g_sslTimeoutSeconds = 15;
  g_sslAcceptTimeoutSeconds = 15;
}

TEST_F(TlsSessionTest, CloseSendsTheCloseAlertAndEndsTheCallbacks) {
  ServerObserver observer;
  Outcome outcome = Handshake(*trusted_, "trusted.test", TlsPeerCheck::kCheckHost, {}, ObservedContext(observer));
  ASSERT_EQ(outcome.client, 0u);
  ASSERT_EQ(outcome.server, 0u);
  RecordingUser clientUser;
  RecordingUser serverUser;
  serverUser.hook = [&](const std::string& what) {
    observer.events.push_back(what);
    if (what.rfind("closed:", 0) == 0) Quit();
  };
  outcome.clientStream->SetUser(&clientUser);
  outcome.serverStream->SetUser(&serverUser);
  Soon([&] {
    outcome.clientStream->Close();
    // Nothing more is accepted once closed.
    EXPECT_EQ(outcome.clientStream->Send("late"), "late");
    outcome.clientStream->RequestWritable();
  });
  RunLoop();
  // The server reads the alert before it learns that the stream closed.
  EXPECT_EQ(observer.events, (std::vector<std::string>{"alert:close notify", "closed:0"}));
  EXPECT_TRUE(clientUser.log.empty());
  g_observer = nullptr;
}

TEST_F(TlsSessionTest, FailedWriteReachesTheUserThroughALaterNotice) {
  ServerObserver observer;
  Outcome outcome = Handshake(*trusted_, "trusted.test", TlsPeerCheck::kCheckHost, {}, ObservedContext(observer));
  ASSERT_EQ(outcome.server, 0u);
  ASSERT_NE(observer.connection, nullptr);
  RecordingUser serverUser;
  serverUser.hook = [&](const std::string& what) {
    if (what.rfind("closed:", 0) == 0) Quit();
  };
  outcome.serverStream->SetUser(&serverUser);
  Soon([&] {
    // A write buffer that refuses bytes makes SSL_write fail.
    BIO* out = SSL_get_wbio(observer.connection);
    BIO_set_flags(out, BIO_FLAGS_MEM_RDONLY);
    EXPECT_EQ(outcome.serverStream->Send("reply"), "reply");
    BIO_clear_flags(out, BIO_FLAGS_MEM_RDONLY);
    // Send calls back nobody; the session counts as failed at once.
    EXPECT_TRUE(serverUser.log.empty());
    EXPECT_EQ(outcome.serverStream->Send("more"), "more");
  });
  RunLoop();
  EXPECT_EQ(serverUser.log, std::vector<std::string>{"closed:" + std::to_string(neterr::kTlsSendError)});
  outcome.clientStream->Close();
  g_observer = nullptr;
}

TEST_F(TlsSessionTest, InputWaitsForAUserWithinTheLimit) {
  struct Case {
    const char* name;
    size_t early;  // bytes sent before the server has a user
    bool overflow;
  };
  const Case cases[] = {
      {"sent with the client's last handshake message", 5, false},
      {"under the limit", 100000, false},
      // As ciphertext, with the records' overhead, this is more than the
      // limit; the last record arrives while less was waiting.
      {"over the limit", TlsSession::kPendingInputLimit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string early(c.early, 'e');
    for (size_t i = 0; i < early.size(); ++i) early[i] = static_cast<char>('a' + i % 26);
    Outcome outcome;
    Soon([&] {
      InterfacePtr<IStrmSocket> a, b;
      PipeEnd::MakePair(a, b);
      AcceptTls(b, MakeTlsContextFromDer(*trusted_).context, {},
                [&](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
                  outcome.server = code;
                  outcome.serverStream = std::move(s);  // no user yet
                });
      StartTls(a, "", TlsPeerCheck::kNone, [&](InterfacePtr<IStrmSocket> s, NetErrorCode code) {
        outcome.client = code;
        outcome.clientStream = std::move(s);
        // Goes out together with the client's Finished.
        std::string rest = outcome.clientStream->Send(std::string(early));
        for (int i = 0; i < 10 && !rest.empty(); ++i) rest = outcome.clientStream->Send(std::move(rest));
        EXPECT_TRUE(rest.empty());
      });
    });
    RunUntil([&] { return outcome.client != 1 && outcome.server != 1; });
    Settle();
    ASSERT_EQ(outcome.client, 0u);
    ASSERT_EQ(outcome.server, 0u);
    RecordingUser serverUser;
    serverUser.hook = [&](const std::string& what) {
      if (what.rfind("closed:", 0) == 0 || serverUser.received.size() == early.size() + 1) Quit();
    };
    Soon([&] {
      outcome.serverStream->SetUser(&serverUser);
      EXPECT_EQ(outcome.clientStream->Send("!"), "");
    });
    RunLoop();
    if (c.overflow) {
      EXPECT_EQ(serverUser.log, std::vector<std::string>{"closed:" + std::to_string(neterr::kTlsBufferOverflow)});
      EXPECT_TRUE(serverUser.received.empty());
    } else {
      EXPECT_FALSE(serverUser.Heard("closed:" + std::to_string(neterr::kTlsBufferOverflow)));
      EXPECT_EQ(serverUser.received, early + "!");
    }
    outcome.serverStream->SetUser(nullptr);
    outcome.clientStream->Close();
    outcome.serverStream->Close();
    Settle();
  }
}

// A user set after the handshake gets what waited as soon as the session
// may write, without new bytes arriving.
TEST_F(TlsSessionTest, WaitingInputReachesAUserSetLater) {
  Outcome outcome = Handshake(*trusted_, "", TlsPeerCheck::kNone);
  ASSERT_EQ(outcome.server, 0u);
  Soon([&] { EXPECT_EQ(outcome.clientStream->Send("waited"), ""); });
  Settle();
  RecordingUser serverUser;
  serverUser.hook = [&](const std::string& what) {
    if (what == "data") Quit();
  };
  Soon([&] {
    outcome.serverStream->SetUser(&serverUser);
    outcome.serverStream->RequestWritable();
  });
  RunLoop();
  EXPECT_EQ(serverUser.received, "waited");
  outcome.serverStream->SetUser(nullptr);
  outcome.clientStream->Close();
  outcome.serverStream->Close();
}

TEST_F(TlsSessionTest, SessionWorkIsChargedToItsUsageTag) {
  Outcome outcome = Handshake(*trusted_, "", TlsPeerCheck::kNone);
  ASSERT_EQ(outcome.client, 0u);
  constexpr uint8_t kPairSlot = (TlsSession::kUsageCategory << 4) | TlsSession::kUsageSubcategory;
  SetUsageTagsOn(true);
  Soon([&] {
    SetUsageTag(7, 1);
    const uint64_t before = gUsageCounters.switchesSinceSample[kPairSlot].load();
    EXPECT_EQ(outcome.clientStream->Send("x"), "");
    // The caller's tag is back, and the session's tag was left once.
    EXPECT_EQ(GetUsageTag(), 0x0107);
    EXPECT_EQ(gUsageCounters.switchesSinceSample[kPairSlot].load(), before + 1);
    InterfacePtr<IStrmSocket> a, b;
    PipeEnd::MakePair(a, b);
    StartTls(a, "", TlsPeerCheck::kNone, [](InterfacePtr<IStrmSocket> s, NetErrorCode) {
      if (s) s->Close();
    })();
    EXPECT_EQ(GetUsageTag(), 0x0107);
    EXPECT_EQ(gUsageCounters.switchesSinceSample[kPairSlot].load(), before + 2);
    SetUsageTag(kNoUsageTag, kNoUsageTag);
    Quit();
  });
  RunLoop();
  SetUsageTagsOn(false);
  outcome.clientStream->Close();
  outcome.serverStream->Close();
}

}  // namespace
}  // namespace bh
