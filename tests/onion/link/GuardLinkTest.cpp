// The relay link against a scripted relay: the handshake's order and
// checks, framing, delivery to circuits, keep-alive and closing.
#include "onion/link/GuardLink.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IObsCont.h"
#include "core/object/IObsProp.h"
#include "core/object/IOwned.h"
#include "core/object/ISetup.h"
#include "net/tls/TlsContext.h"
#include "onion/OnionErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/LinkTestSupport.h"
#include "tests/onion/support/ScriptedRelay.h"

namespace bh {
namespace {

using test::ScriptedRelay;
constexpr auto kNarrow = CircIdWidth::kNarrow;
constexpr auto kWide = CircIdWidth::kWide;
constexpr uint32_t kCircuitA = 0x80000001u;
constexpr uint32_t kCircuitB = 0x80000002u;

std::string Hex(std::string_view hex) { return HexDecode(hex); }

// NETINFO from the relay: time, the address it sees us at, its own address.
std::string RelayNetinfo(std::string_view otherAddress = "0404c6336407") {
  return Hex("00000000") + Hex(otherAddress) + Hex("01040401020304");
}

class GuardLinkTest : public test::NetLoopTest {
 protected:
  static void SetUpTestSuite() {
    onionerr::RegisterOnionErrorTexts();
    credentials_ = new CertificateAndKey(MakeSelfSignedCertificate("XX", "Relay", "relay.test", 7));
  }
  static void TearDownTestSuite() {
    delete credentials_;
    credentials_ = nullptr;
  }

  void TearDown() override {
    if (link_) {
      watcher_.reset();
      CastTo<ISetup>(link_.Get())->Destroy(PropertyMap());
    }
    relay_.Join();
    // Runs what the relay's end posted, so that no task outlives the test.
    done_ = nullptr;
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  // Starts a link to the scripted relay with the given circuits as its
  // children; the loop runs until `done` holds after a change of the link's
  // properties or a cell delivered to a circuit.
  // `scriptDone_` tells whether the relay's script has ended.
  void RunLink(ScriptedRelay::Script script, std::function<bool()> done, std::vector<uint32_t> circuits = {}) {
    StartScript(std::move(script));
    done_ = std::move(done);
    Soon([this, circuits] {
      link_ = test::MakeGuardLink(relay_.Address());
      for (uint32_t id : circuits) {
        circuits_.push_back(test::MakeTestCircuit(id));
        test::AsTestCircuit(circuits_.back())->onCell = [this](uint32_t, const std::string&) { Check(); };
        CastTo<IChildList>(link_.Get())->PushBack(circuits_.back());
      }
      watcher_ = std::make_unique<test::PropertyWatcher>(link_.Get(), [this](uint32_t key, const Value& value) {
        if (key == BH_ID("online") && value.IsTrue() && onOnline_) onOnline_();
        Check();
      });
      Props()->Set(Value(BH_ID("running")), Value(int32_t{1}));
    });
    RunLoop();
  }
  // Runs the relay's script; its end sets `scriptDone_` on the loop. An
  // end reported by an earlier script is ignored.
  void StartScript(ScriptedRelay::Script script) {
    scriptDone_ = false;
    const int generation = ++scriptGeneration_;
    relay_.Run([this, generation, script = std::move(script)](ScriptedRelay& relay) {
      script(relay);
      Soon([this, generation] {
        if (generation != scriptGeneration_) return;
        scriptDone_ = true;
        Check();
      });
    });
  }
  void Check() {
    if (done_ && done_()) {
      done_ = nullptr;
      Quit();
    }
  }

  IProp* Props() { return CastTo<IProp>(link_.Get()); }
  GuardLink* Link() { return test::AsGuardLink(link_); }
  uint32_t Error() { return Props()->Get(Value(BH_ID("error"))).ToUInt32Or(0); }
  bool Online() { return Props()->Get(Value(BH_ID("online"))).IsTrue(); }
  test::TestCircuit* Circuit(size_t i) { return test::AsTestCircuit(circuits_[i]); }
  bool Stopped() { return Error() != 0 || (Link()->GetState() == GuardLink::State::kOffline && sawStart_); }

  static CertificateAndKey* credentials_;
  ScriptedRelay relay_{*credentials_};
  InterfacePtr<IObj> link_;
  std::vector<InterfacePtr<IObj>> circuits_;
  std::unique_ptr<test::PropertyWatcher> watcher_;
  std::function<bool()> done_;
  std::function<void()> onOnline_;
  bool sawStart_ = true;
  bool scriptDone_ = false;
  int scriptGeneration_ = 0;
};

CertificateAndKey* GuardLinkTest::credentials_ = nullptr;

TEST_F(GuardLinkTest, HandshakeOrderAndChecks) {
  struct Case {
    const char* name;
    std::string versions;  // the relay's VERSIONS payload; empty: none sent
    std::vector<std::pair<uint8_t, std::string>> cells;  // then these, with the agreed width
    uint32_t error;        // 0: the link comes online
    CircIdWidth width;     // the width of our NETINFO when online
  } cases[] = {
      {"versions 3 and 4", Hex("00030004"), {{cell::kCerts, "c"}, {cell::kAuthChallenge, "a"}, {cell::kNetinfo, RelayNetinfo()}}, 0, kWide},
      {"version 3 only", Hex("0003"), {{cell::kCerts, "c"}, {cell::kAuthChallenge, "a"}, {cell::kNetinfo, RelayNetinfo()}}, 0, kNarrow},
      {"odd trailing byte", Hex("000400"), {{cell::kCerts, ""}, {cell::kAuthChallenge, ""}, {cell::kNetinfo, RelayNetinfo()}}, 0, kWide},
      {"no usable version", Hex("00050006"), {}, onionerr::kUnsupportedVersion, kNarrow},
      {"certs before versions", "", {{cell::kCerts, "c"}}, onionerr::kUnexpectedMessage, kNarrow},
      {"netinfo before versions", "", {{cell::kNetinfo, RelayNetinfo()}}, onionerr::kUnexpectedMessage, kNarrow},
      {"netinfo before auth challenge", Hex("0004"), {{cell::kCerts, ""}, {cell::kNetinfo, RelayNetinfo()}}, onionerr::kUnexpectedMessage, kWide},
      {"second versions", Hex("0004"), {{cell::kVersions, Hex("0004")}}, onionerr::kUnexpectedMessage, kWide},
      {"IPv4 address of 16 bytes", Hex("0004"), {{cell::kCerts, ""}, {cell::kAuthChallenge, ""}, {cell::kNetinfo, RelayNetinfo("0410" + std::string(32, '0'))}}, onionerr::kInvalidMessage, kWide},
      {"unknown address type", Hex("0004"), {{cell::kCerts, ""}, {cell::kAuthChallenge, ""}, {cell::kNetinfo, RelayNetinfo("0504c6336407")}}, onionerr::kInvalidMessage, kWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string versionsSent;
    std::string netinfoSent;
    RunLink(
        [&](ScriptedRelay& relay) {
          versionsSent = relay.Read(9);
          if (!c.versions.empty()) relay.WriteCell(0, cell::kVersions, c.versions, kNarrow);
          const CircIdWidth agreed = c.versions.find('\x04') != std::string::npos ? kWide : kNarrow;
          for (const auto& [command, payload] : c.cells) relay.WriteCell(0, command, payload, agreed);
          if (c.error == 0) {
            netinfoSent = relay.Read(static_cast<size_t>(c.width) + 1 + 509);
          } else {
            relay.ReadsEnd();
          }
        },
        [&] { return scriptDone_ && (Online() || Error() != 0); });
    EXPECT_EQ(HexEncodeLower(versionsSent), "000007000400030004");
    EXPECT_EQ(Error(), c.error) << NetErrorText(Error());
    if (c.error == 0) {
      EXPECT_TRUE(Online());
      const size_t id = static_cast<size_t>(c.width);
      ASSERT_EQ(netinfoSent.size(), id + 510);
      EXPECT_EQ(netinfoSent.substr(0, id + 1), std::string(id, '\0') + "\x08");
      // After the time: the relay's address (127.0.0.1), one address of
      // ours, as the relay reported it.
      EXPECT_EQ(HexEncodeLower(netinfoSent.substr(id + 5, 13)), "04047f000001010404c6336407");
      EXPECT_EQ(netinfoSent.substr(id + 18), std::string(509 - 13 - 4, '\0'));
    } else {
      EXPECT_EQ(Props()->Get(Value(BH_ID("d_status"))).GetString(), NetErrorText(c.error));
    }
    EXPECT_EQ(Link()->GetState(), c.error == 0 ? GuardLink::State::kOnline : GuardLink::State::kOffline);
    TearDown();
    link_ = nullptr;
  }
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// The relay's side of a handshake on 4-byte ids, then our NETINFO read.
void RelayHandshake(ScriptedRelay& relay) {
  relay.Read(9);
  relay.WriteCell(0, cell::kVersions, Hex("00030004"), kNarrow);
  relay.WriteCell(0, cell::kCerts, "certs", kWide);
  relay.WriteCell(0, cell::kAuthChallenge, "challenge", kWide);
  relay.WriteCell(0, cell::kNetinfo, RelayNetinfo(), kWide);
  relay.Read(4 + 1 + 509);
}

TEST_F(GuardLinkTest, CellsReachTheirCircuitsAndACleanCloseDropsThem) {
  std::string splitCell;
  ASSERT_TRUE(AppendCell(splitCell, kCircuitA, cell::kRelay, "first", kWide));
  RunLink(
      [&](ScriptedRelay& relay) {
        RelayHandshake(relay);
        relay.WriteCell(0, cell::kPadding, "", kWide);
        relay.WriteCell(0x80000009u, cell::kRelay, "nobody's", kWide);
        // One cell in three TLS records: handled once, when whole.
        relay.Write(splitCell.substr(0, 2));
        relay.Write(splitCell.substr(2, 300));
        relay.Write(splitCell.substr(302));
        relay.WriteCell(0, cell::kVPadding, "", kWide);
        relay.WriteCell(0, cell::kNetinfo, RelayNetinfo(), kWide);  // ignored once online
        std::string two;
        (void)AppendCell(two, kCircuitB, cell::kCreated2, "created", kWide);
        (void)AppendCell(two, kCircuitA, cell::kDestroy, "\x01", kWide);
        relay.Write(two);
        relay.Pause();
        relay.Shutdown();
      },
      [&] { return Circuit(0)->cells.size() == 2 && Circuit(1)->cells.size() == 1; }, {kCircuitA, kCircuitB});
  EXPECT_TRUE(Online());
  EXPECT_EQ(Error(), 0u);
  ASSERT_EQ(Circuit(0)->cells.size(), 2u);
  EXPECT_EQ(Circuit(0)->cells[0].command, cell::kRelay);
  EXPECT_EQ(Circuit(0)->cells[0].payload, "first" + std::string(504, '\0'));
  EXPECT_EQ(Circuit(0)->cells[1].command, cell::kDestroy);
  EXPECT_EQ(Circuit(1)->cells[0].payload.substr(0, 7), "created");
  EXPECT_EQ(Props()->Get(Value(BH_ID("d_status"))).GetString(), "Online");
  EXPECT_EQ(Props()->Get(Value(BH_ID("s_status"))).AsInt32(), 2);

  // The relay ends the connection in order while circuits run: each is
  // told "Connection dropped", the last child first.
  std::vector<uint32_t> order;
  for (size_t i = 0; i < 2; ++i) Circuit(i)->onClosed = [&order, i](NetErrorCode) { order.push_back(uint32_t(i)); };
  done_ = [&] { return Error() != 0; };
  relay_.Resume();
  RunLoop();
  EXPECT_EQ(Error(), onionerr::kConnectionDropped);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(Circuit(0)->closedWith, std::vector<NetErrorCode>{onionerr::kConnectionDropped});
  EXPECT_EQ(CastTo<IChildList>(link_.Get())->Count(), 0);
  EXPECT_FALSE(Props()->Get(Value(BH_ID("running"))).IsTrue());

  // Started again, the link offers its versions with a 2-byte id.
  std::string versionsAgain;
  StartScript([&](ScriptedRelay& relay) { versionsAgain = relay.Read(9); });
  done_ = [&] { return scriptDone_; };
  Soon([&] { Props()->Set(Value(BH_ID("running")), Value(int32_t{1})); });
  RunLoop();
  EXPECT_EQ(HexEncodeLower(versionsAgain), "000007000400030004");
}

// Manual time: keep-alive PADDING, the silence limits and the handshake
// time-out.
TEST_F(GuardLinkTest, TimersOfAnOpenLink) {
  // With a circuit: a PADDING cell goes out once 130 s passed without
  // sending, and 350 s without receiving fail the link.
  std::string padding;
  RunLink(
      [&](ScriptedRelay& relay) {
        RelayHandshake(relay);
        relay.Pause();
        padding = relay.Read(4 + 1 + 509);
      },
      [&] { return Online(); }, {kCircuitA});
  Soon([&] { clock->AdvanceMilliseconds(GuardLink::kPaddingAfterMs + 1000); });
  relay_.Resume();
  // The relay's script ends once it has the PADDING cell.
  done_ = [&] { return scriptDone_; };
  RunLoop();
  EXPECT_EQ(padding, std::string(4, '\0') + std::string(510, '\0'));
  EXPECT_EQ(Error(), 0u);
  done_ = [&] { return Error() != 0; };
  Soon([&] { clock->AdvanceMilliseconds(GuardLink::kSilentWithCircuitsMs); });
  RunLoop();
  EXPECT_EQ(Error(), neterr::kTimedOut);
  EXPECT_EQ(Circuit(0)->closedWith, std::vector<NetErrorCode>{neterr::kTimedOut});
  TearDown();
  link_ = nullptr;
  circuits_.clear();

  // Without circuits: closed without an error 120 s after the last use.
  RunLink([&](ScriptedRelay& relay) { RelayHandshake(relay); }, [&] { return Online(); });
  done_ = [&] { return !Props()->Get(Value(BH_ID("running"))).IsTrue(); };
  Soon([&] {
    clock->AdvanceMilliseconds(GuardLink::kUnusedIdleMs - 1000);
    Soon([&] { EXPECT_TRUE(Online()); clock->AdvanceMilliseconds(2000); });
  });
  RunLoop();
  EXPECT_EQ(Error(), 0u);
  EXPECT_FALSE(Online());
  EXPECT_EQ(Props()->Get(Value(BH_ID("d_status"))).GetString(), "offline");
  TearDown();
  link_ = nullptr;

  // A circuit's check_link fails a link that has been silent for 12 s.
  RunLink([&](ScriptedRelay& relay) { RelayHandshake(relay); }, [&] { return Online(); }, {kCircuitA});
  IMsg* messages = CastTo<IMsg>(link_.Get());
  EXPECT_EQ(messages->Handle(Value(BH_ID("check_link")), Value()).AsInt32(), 0);
  EXPECT_EQ(Error(), 0u);
  clock->AdvanceMilliseconds(GuardLink::kCheckLinkSilenceMs + 1);
  EXPECT_EQ(messages->Handle(Value(BH_ID("check_link")), Value()).AsInt32(), 0);
  EXPECT_EQ(Error(), neterr::kTimedOut);
  TearDown();
  link_ = nullptr;
  circuits_.clear();

  // A relay that never answers our VERSIONS: 8 s after TLS the link fails.
  RunLink([&](ScriptedRelay& relay) { relay.Read(9); }, [&] { return scriptDone_; });
  EXPECT_EQ(Props()->Get(Value(BH_ID("d_status"))).GetString(), "Waiting for version");
  done_ = [&] { return Error() != 0; };
  Soon([&] { clock->AdvanceMilliseconds(GuardLink::kStepTimeoutMs + 1); });
  RunLoop();
  EXPECT_EQ(Error(), onionerr::kGuardNegotiationTimedOut);
}

TEST_F(GuardLinkTest, StoppingFlushesWhatIsQueuedAndFramingRefusesOversizedCells) {
  std::string received;
  RunLink(
      [&](ScriptedRelay& relay) {
        RelayHandshake(relay);
        received = relay.Read(2 * 514);
      },
      [&] { return Online(); });
  // Queued while the loop is not running: nothing has left yet.
  const size_t before = Link()->PendingSendBytes();
  Link()->SendCell(kCircuitA, cell::kRelay, std::string(509, 'r'));
  const size_t queued = Link()->PendingSendBytes();
  EXPECT_EQ(queued, before + 514u);
  Link()->SendCell(kCircuitA, cell::kRelay, std::string(510, 'r'));
  EXPECT_EQ(Link()->PendingSendBytes(), queued);
  Link()->SendCell(kCircuitA, cell::kDestroy, "\x00");
  // A requested stop sends them before closing, and nobody waits for that
  // on the main thread.
  const uint32_t sleeps = clock->SleepCount();
  Props()->Set(Value(BH_ID("running")), Value());
  EXPECT_EQ(clock->SleepCount(), sleeps);
  EXPECT_EQ(Link()->GetState(), GuardLink::State::kOffline);
  relay_.Join();
  ASSERT_EQ(received.size(), 2u * 514);
  EXPECT_EQ(received.substr(0, 5), Hex("8000000103"));
  EXPECT_EQ(received.substr(5, 509), std::string(509, 'r'));
  EXPECT_EQ(received.substr(514, 6), Hex("800000010400"));
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

// A link is a row of the onion status tree: it answers the faces a tree
// view builds a branch from (its circuits as an observable child list, its
// properties with listeners for all keys and for one key), and tells the
// child-list listeners when a circuit joins or leaves.
TEST_F(GuardLinkTest, AnswersTheFacesOfATreeRow) {
  link_ = test::MakeGuardLink(ParseAddress("127.0.0.1", 9));
  IObj* link = link_.Get();
  EXPECT_NE(CastTo<IGuardLink>(link), nullptr);
  EXPECT_NE(CastTo<IProp>(link), nullptr);
  EXPECT_NE(CastTo<IKeyObs>(link), nullptr);
  EXPECT_NE(CastTo<IObsProp>(link), nullptr);
  EXPECT_NE(CastTo<IChildList>(link), nullptr);
  EXPECT_NE(CastTo<IObsCont>(link), nullptr);
  EXPECT_NE(CastTo<IMsg>(link), nullptr);
  EXPECT_NE(CastTo<IOwned>(link), nullptr);
  EXPECT_NE(CastTo<ISetup>(link), nullptr);

  struct Listener : IContObs {
    void* Cast(InterfaceId id) override { return id == IContObs::kId || id == IObj::kId ? this : nullptr; }
    void AddRef() override {}
    void Release() override {}
    void OnPushBack(IObj*) override { ++added; }
    void OnMoveRange(uint32_t, uint32_t, uint32_t) override {}
    void OnReorder(const IndexList&, uint32_t) override {}
    void OnRemoveRange(uint32_t, const ObjectList& removed) override { this->removed += static_cast<int>(removed.size()); }
    void OnTakeAll(const ObjectList& taken) override { removed += static_cast<int>(taken.size()); }
    int added = 0;
    int removed = 0;
  } listener;
  IContObs* face = &listener;
  CastTo<IObsCont>(link)->AddListener(face);
  InterfacePtr<IObj> circuit = test::MakeTestCircuit(5);
  CastTo<IChildList>(link)->PushBack(circuit);
  CastTo<IChildList>(link)->RemoveRange(0, 1);
  CastTo<IObsCont>(link)->RemoveListener(face);
  EXPECT_EQ(listener.added, 1);
  EXPECT_EQ(listener.removed, 1);
  EXPECT_EQ(Props()->Get(Value(BH_ID("d_status"))).GetString(), "offline");
  EXPECT_EQ(Props()->Get(Value(BH_ID("tt_name"))).GetString().substr(0, 11), "127.0.0.1:9");
}

}  // namespace
}  // namespace bh
