// The circuit list's requests, polls, sweeps and stop, and what a circuit
// does before it has a link: names, stream ids, handlers and failures. The
// guard set is not running here, so circuits wait for a guard.
#include "onion/circuit/CircuitList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "onion/OnionErrors.h"
#include "onion/circuit/OnionCircuit.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"

namespace bh {
namespace {

constexpr uint32_t kListTestUse = BH_ID("ext");

class CircuitListTest : public test::NetLoopTest {
 protected:
  CircuitListTest() : tree_(std::make_unique<test::OnionTree>()) { onionerr::RegisterOnionErrorTexts(); }
  ~CircuitListTest() override {
    // The reports go into the tests' locals.
    for (const auto& cancel : cancels_) cancel();
    tree_.reset();
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  struct Report {
    IObj* circuit;
    NetErrorCode code;
  };
  ICircuitList::Cancel Request(std::optional<Report>& report, uint32_t use = kListTestUse, std::string target = {}) {
    cancels_.push_back(
        List().RequestCircuit(use, target, 1, PropertyMap(), nullptr, [&report](IObj* circuit, NetErrorCode code) {
          EXPECT_FALSE(report) << "reported twice";
          report = Report{circuit, code};
        }));
    return cancels_.back();
  }
  CircuitList& List() { return tree_->Circuits(); }
  IChildList* Children() { return CastTo<IChildList>(static_cast<IObj*>(List().Identity())); }
  IObj* Circuit(int index) { return Children()->GetChild(uint32_t(index)); }
  OnionCircuit* AsCircuit(int index) { return static_cast<OnionCircuit*>(CastTo<ICircuit>(Circuit(index))); }
  Value Get(int index, const char* key) { return CastTo<IProp>(Circuit(index))->Get(Value(HashName(key))); }
  void Send(int index, const char* message, const Value& argument) {
    CastTo<IMsg>(Circuit(index))->Handle(Value(HashName(message)), argument);
  }
  // Runs the loop for a few turns and a poll period.
  void Turns() {
    Soon([this] {
      clock->AdvanceMilliseconds(600);
      Soon([this] { Soon([this] { Quit(); }); });
    });
    RunLoop();
  }

  // Past a poll period, runs the loop until `done` holds (bounded): the
  // timer thread hands the due poll to the loop in its own time.
  void RunUntil(const std::function<bool()>& done) {
    clock->AdvanceMilliseconds(600);
    int left = 1'000'000;
    std::function<void()> check = [&] {
      if (done() || --left == 0) {
        Quit();
      } else {
        Soon(check);
      }
    };
    Soon(check);
    RunLoop();
  }

  std::unique_ptr<test::OnionTree> tree_;
  std::vector<ICircuitList::Cancel> cancels_;
};

TEST_F(CircuitListTest, EachRequestIsReportedOnce) {
  EXPECT_EQ(List().Get(Value(BH_ID("d_name"))).GetString(), "Circuits");
  EXPECT_EQ(List().Get(Value(BH_ID("name"))).AsUInt32(), kCircuitListType);

  // A circuit that stops without a code is reported as a dropped connection.
  std::optional<Report> first;
  Request(first);
  ASSERT_EQ(Children()->Count(), 1);
  EXPECT_EQ(Get(0, "d_status").GetString(), "Waiting for guard");
  EXPECT_FALSE(first);
  Send(0, "push_error", Value(int32_t{0}));
  RunUntil([&] { return first.has_value(); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->circuit, nullptr);
  EXPECT_EQ(first->code, onionerr::kConnectionDropped);
  EXPECT_EQ(Get(0, "d_status").GetString(), "Stopped");

  // Its own code otherwise, which its status shows.
  std::optional<Report> second;
  Request(second);
  Send(1, "push_error", Value(int32_t(onionerr::kCircuitClosed)));
  RunUntil([&] { return second.has_value(); });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->code, onionerr::kCircuitClosed);
  EXPECT_EQ(Get(1, "d_status").GetString(), "Circuit closed (4103)");

  // A circuit that comes online is reported at the next poll.
  std::optional<Report> third;
  Request(third);
  Turns();
  EXPECT_FALSE(third);
  CastTo<IProp>(Circuit(2))->Set(Value(BH_ID("online")), Value(int32_t{1}));
  RunUntil([&] { return third.has_value(); });
  ASSERT_TRUE(third);
  EXPECT_EQ(third->circuit, Circuit(2));
  EXPECT_EQ(third->code, 0u);

  // Cancelled before its first poll: never reported, the circuit goes on.
  std::optional<Report> fourth;
  ICircuitList::Cancel cancel = Request(fourth);
  cancel();
  Send(3, "push_error", Value(int32_t{0}));
  Turns();
  EXPECT_FALSE(fourth);
  cancel();
}

TEST_F(CircuitListTest, SweepsRemoveStoppedCircuitsAtTheEighthPass) {
  std::optional<Report> stopped;
  std::optional<Report> running;
  Request(stopped);
  Request(running);
  IObj* keep = Circuit(1);
  Send(0, "push_error", Value(int32_t{0}));
  for (int sweep = 1; sweep <= 7; ++sweep) List().Sweep();
  EXPECT_EQ(Children()->Count(), 2);
  EXPECT_EQ(Get(0, "remove_counter").AsInt64(), 7);
  List().Sweep();
  ASSERT_EQ(Children()->Count(), 1);
  EXPECT_EQ(Circuit(0), keep);
  EXPECT_TRUE(Get(0, "remove_counter").IsEmpty());
}

// Stopping the list aborts and destroys its circuits; their pending polls
// report them as dropped.
TEST_F(CircuitListTest, StoppingTheListEndsItsCircuits) {
  CastTo<IProp>(static_cast<IObj*>(List().Identity()))->Set(Value(BH_ID("running")), Value(int32_t{1}));
  std::optional<Report> pending;
  Request(pending);
  CastTo<IProp>(static_cast<IObj*>(List().Identity()))->Set(Value(BH_ID("running")), Value());
  EXPECT_EQ(Children()->Count(), 0);
  RunUntil([&] { return pending.has_value(); });
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->code, onionerr::kConnectionDropped);
}

TEST_F(CircuitListTest, CircuitNamesStreamIdsAndHandlers) {
  const std::string key(32, '\x07');
  const std::string t = Base32Encode(key);
  struct Case {
    const char* use;
    std::string target;
    std::string name;
  } cases[] = {
      {"hsdir", key, "HSDir " + t},   {"hsdir", "", "HSDir"},         {"rend", key, "Rend Listen " + t},
      {"intro_out", key, "Intro Out " + t}, {"intro_listen", "", "Intro Listen"}, {"rend_out", "", "Rend"},
      {"rend_out", key, "Rend Out " + t}, {"ext", key, "External"},  {"other", key, ""},
  };
  std::vector<std::optional<Report>> reports(std::size(cases) + 1);
  std::vector<ICircuitList::Cancel> cancels;
  for (size_t i = 0; i < std::size(cases); ++i) {
    cancels.push_back(Request(reports[i], HashName(cases[i].use), cases[i].target));
    EXPECT_EQ(Get(int(i), "d_name").GetString(), cases[i].name) << cases[i].use;
  }
  EXPECT_EQ(t.size(), 52u);

  cancels.push_back(Request(reports.back()));
  const int last = int(std::size(cases));
  OnionCircuit* circuit = AsCircuit(last);
  EXPECT_EQ(circuit->SendWindowRoom(), OnionCircuit::kCircuitWindow);
  // Stream ids follow one another and skip those in use.
  const uint16_t a = circuit->NewStreamId();
  ASSERT_NE(a, 0);
  std::vector<std::string> closed;
  auto removeNext = circuit->AddStreamHandler(
      uint16_t(a == 0xFFFF ? 1 : a + 1), nullptr, [&](NetErrorCode code) { closed.push_back("b" + std::to_string(code)); });
  const uint16_t c = circuit->NewStreamId();
  EXPECT_EQ(c, uint16_t(a >= 0xFFFE ? a - 0xFFFE + 2 : a + 2));
  circuit->AddStreamHandler(c, nullptr, [&](NetErrorCode code) { closed.push_back("c" + std::to_string(code)); });
  circuit->AddRelayListener(nullptr, [&](NetErrorCode code) { closed.push_back("l" + std::to_string(code)); });
  auto removed = circuit->AddRelayListener(nullptr, [&](NetErrorCode) { closed.push_back("removed"); });
  removed();

  // `abort` only marks an online circuit; a failure closes every handler
  // once, streams from the highest id, then the listeners.
  Send(last, "abort", Value(int32_t{0}));
  EXPECT_EQ(circuit->GetState(), OnionCircuit::kWaitingForGuard);
  Send(last, "push_error", Value(int32_t(onionerr::kInvalidMessage)));
  const std::string code = std::to_string(onionerr::kInvalidMessage);
  const bool cFirst = c > uint16_t(a == 0xFFFF ? 1 : a + 1);
  EXPECT_EQ(closed, (cFirst ? std::vector<std::string>{"c" + code, "b" + code, "l" + code}
                            : std::vector<std::string>{"b" + code, "c" + code, "l" + code}));
  removeNext();  // harmless once closed
  EXPECT_FALSE(Get(last, "running").IsTrue());
  for (const auto& cancel : cancels) cancel();
}

}  // namespace
}  // namespace bh
