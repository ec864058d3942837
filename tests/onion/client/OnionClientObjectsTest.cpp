// The client's tree objects without a network: failures, retries, waiting
// for a sibling, stopping, and the connection list's pruning.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ServiceRegistry.h"
#include "net/address/PackedAddress.h"
#include "base/text/BaseEncoding.h"
#include "onion/OnionErrors.h"
#include "onion/client/ExitConnection.h"
#include "onion/client/HsClientConnection.h"
#include "onion/client/OnionAddress.h"
#include "onion/client/OnionConnectionList.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"

namespace bh {
namespace {

class OnionClientObjectsTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<test::OnionTree>();
    tree_->Start();
  }
  void TearDown() override {
    tree_.reset();
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  struct Made {
    InterfacePtr<IObj> object;
    std::vector<Value> reports;
    IProp* Props() { return CastTo<IProp>(object.Get()); }
    std::string Status() { return Props()->Get(Value(dirkey::kDStatus)).GetString(); }
  };
  // Creates a connection of `type` under the list; its reports go to `made`.
  void Create(Made& made, uint32_t type, PropertyMap properties) {
    properties.SetById(dirkey::kType, Value(type));
    properties.SetById(BH_ID("on_connect"), ToValueHandler([&made](Value v) { made.reports.push_back(std::move(v)); }));
    made.object = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                               ConstructionStack{InterfacePtr<IObj>(tree_->Connections())});
  }
  PropertyMap Onion(char key) {
    PropertyMap properties;
    properties.SetById(BH_ID("pubkey"), Value(std::string(32, key)));
    properties.SetById(BH_ID("port"), Value(int32_t{80}));
    return properties;
  }
  // Moves the clock on in steps and runs the loop until `done` holds.
  void RunUntil(const std::function<bool()>& done) {
    int left = 100'000;
    std::function<void()> check = [&] {
      if (done() || --left == 0) return Quit();
      if (left % 50 == 0) clock->AdvanceMilliseconds(50);
      Soon(check);
    };
    Soon(check);
    RunLoop();
  }

  std::unique_ptr<test::OnionTree> tree_;
};

TEST_F(OnionClientObjectsTest, ConnectionWithoutDirectoriesRestartsOnceThenReports) {
  Made made;
  Soon([&] { Create(made, kHsConnectionType, Onion('k')); });
  RunUntil([&] { return !made.reports.empty(); });
  ASSERT_EQ(made.reports.size(), 1u);
  EXPECT_EQ(made.reports[0].AsInt32(), int32_t(onionerr::kNotInHsDir));
  EXPECT_EQ(tree_->Directory().hsDirRequests, 2);
  EXPECT_FALSE(made.Props()->Get(Value(BH_ID("running"))).IsTrue());
  EXPECT_EQ(made.Status(), NetErrorText(onionerr::kNotInHsDir));
  const std::string label = Base32Encode(std::string(32, 'k'));
  EXPECT_EQ(made.Props()->Get(Value(dirkey::kDName)).GetString(), label + ":80");
  EXPECT_EQ(made.Props()->Get(Value(dirkey::kSName)).GetString(), "a " + label);
}

TEST_F(OnionClientObjectsTest, SecondConnectionWaitsAndHearsTheFirstOnesFailure) {
  Made first, second;
  std::vector<std::string> secondStatuses;
  Soon([&] {
    Create(first, kHsConnectionType, Onion('k'));
    Create(second, kHsConnectionType, Onion('k'));
    secondStatuses.push_back(second.Status());
  });
  RunUntil([&] { return !first.reports.empty() && !second.reports.empty(); });
  EXPECT_EQ(secondStatuses, std::vector<std::string>{"Waiting for other connection in progress"});
  ASSERT_EQ(first.reports.size(), 1u);
  ASSERT_EQ(second.reports.size(), 1u);
  EXPECT_EQ(first.reports[0].AsInt32(), int32_t(onionerr::kNotInHsDir));
  EXPECT_EQ(second.reports[0].AsInt32(), int32_t(onionerr::kNotInHsDir));
  // The first looked twice; the second, whose restart the failure message
  // used, once, only after the first had ended.
  EXPECT_EQ(tree_->Directory().hsDirRequests, 3);
}

TEST_F(OnionClientObjectsTest, StoppingReportsOnceAndThePruneRemovesLater) {
  Made made;
  Soon([&] {
    Create(made, kHsConnectionType, Onion('s'));
    made.Props()->Set(Value(BH_ID("running")), Value());
    made.Props()->Set(Value(BH_ID("running")), Value(int32_t{1}));
    made.Props()->Set(Value(BH_ID("running")), Value());
    Quit();
  });
  RunLoop();
  ASSERT_EQ(made.reports.size(), 1u);
  EXPECT_EQ(made.reports[0].AsInt32(), int32_t(neterr::kConnectionReset));
  EXPECT_EQ(made.Status(), "Stopped");

  auto* list = static_cast<OnionConnectionList*>(CastTo<IProp>(tree_->Connections()));
  auto* children = CastTo<IChildList>(tree_->Connections());
  EXPECT_EQ(CastTo<IProp>(tree_->Connections())->Get(Value(dirkey::kDName)).GetString(), "Connections");
  Soon([&] {
    // Seven passes keep the stopped child; the eighth removes it.
    for (int i = 0; i < 7; ++i) list->Prune();
    EXPECT_EQ(children->Count(), 1);
    list->Prune();
    EXPECT_EQ(children->Count(), 0);
    Quit();
  });
  RunLoop();
}

TEST_F(OnionClientObjectsTest, ExitConnectionRetriesTwiceThenReports) {
  Made made;
  PropertyMap properties;
  properties.SetById(BH_ID("entry"), Value(ParseAddress("2001:db8::5", 8080)));
  Soon([&] { Create(made, kExitConnectionType, std::move(properties)); });
  RunUntil([&] { return !made.reports.empty(); });
  ASSERT_EQ(made.reports.size(), 1u);
  EXPECT_EQ(made.reports[0].AsInt32(), int32_t(onionerr::kNoRelays));
  EXPECT_EQ(tree_->Directory().relayRequests, 3);
  EXPECT_EQ(made.Props()->Get(Value(dirkey::kDName)).GetString(), "[2001:db8::5]:8080");
  EXPECT_EQ(made.Props()->Get(Value(dirkey::kSName)).GetString(), "b [2001:db8::5]:8080");
  EXPECT_EQ(made.Status(), NetErrorText(onionerr::kNoRelays));
}

}  // namespace
}  // namespace bh
