// Relay rows and the relay list's indexes, under a stand-in directory that
// counts the `on_nodes_changed` messages it hears.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "net/address/PackedAddress.h"
#include "onion/directory/DirectoryEntry.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/RelayList.h"

namespace bh {
namespace {

using onion::DirectoryEntry;

class CountingDirectory : public ContainerObject {
 public:
  Value Handle(const Value& message, const Value& argument) override {
    if (message.AsUInt32() == dirkey::kOnNodesChanged) {
      ++nodesChanged;
      return Value(int32_t{0});
    }
    return ContainerObject::Handle(message, argument);
  }
  int nodesChanged = 0;
};

Value Num(uint32_t n) { return Value(n); }

class RelayRowsTest : public ::testing::Test {
 protected:
  RelayRowsTest() {
    directory_ = MakeObject<CountingDirectory>(PropertyMap(), ConstructionStack{}).object;
    PropertyMap listProperties;
    listProperties.SetById(dirkey::kType, Num(dirkey::kEntries));
    CreatedObject made = MakeObject<RelayList>(std::move(listProperties), ConstructionStack{directory_});
    list_ = made.object;
  }
  ~RelayRowsTest() override {
    CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap());
  }

  // A row made as the consensus adoption makes one: set up under the list,
  // then started.
  IProp* AddRow(const std::string& address, uint16_t port, std::string idhash, PropertyMap extra = {}) {
    PropertyMap properties = std::move(extra);
    properties.SetById(dirkey::kType, Num(dirkey::kEntry));
    properties.SetById(dirkey::kLocation4, Value(ParseAddress(address, port)));
    properties.SetById(dirkey::kIdHash, Value(std::move(idhash)));
    const ConstructionStack stack{list_};
    CreatedObject made = MakeObject<DirectoryEntry>(std::move(properties), stack);
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), stack);
    return CastTo<IProp>(made.object.Get());
  }
  IPropIndex* Index() { return CastTo<IPropIndex>(list_.Get()); }
  int64_t Missing() { return CastTo<IProp>(list_.Get())->Get(Value(dirkey::kMissingMdCount)).ToInt64Or(-99); }
  int NodesChanged() { return static_cast<CountingDirectory*>(CastTo<IMsg>(directory_.Get()))->nodesChanged; }

  InterfacePtr<IObj> directory_;
  InterfacePtr<IObj> list_;
};

std::string Key(char fill) { return Base64Encode(std::string(32, fill)); }

TEST_F(RelayRowsTest, IndexesFindRowsByTheirKeys) {
  IProp* a = AddRow("192.0.2.1", 9001, std::string(20, 'a'));
  IProp* b = AddRow("192.0.2.1", 9001, std::string(20, 'b'));
  IProp* c = AddRow("192.0.2.3", 443, std::string(20, 'c'));
  const Value shared(ParseAddress("192.0.2.1", 9001));
  const ObjectList both = Index()->FindAll(shared, dirkey::kLocation4);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(CastTo<IProp>(both[0].Get()), a);
  EXPECT_EQ(CastTo<IProp>(both[1].Get()), b);
  EXPECT_EQ(CastTo<IProp>(Index()->Find(shared, dirkey::kLocation4)), a);
  // Walking by identity digest.
  EXPECT_EQ(Index()->UpperBound(Value(std::string(20, 'c')), dirkey::kIdHash), nullptr);
  EXPECT_EQ(CastTo<IProp>(Index()->UpperBound(Value(std::string(20, '\0')), dirkey::kIdHash)), a);
  EXPECT_EQ(CastTo<IProp>(Index()->UpperBound(Value(std::string(20, 'a')), dirkey::kIdHash)), b);
  // Rows without IPv6 are indexed under the empty value.
  EXPECT_EQ(Index()->FindAll(Value(), dirkey::kLocation6).size(), 3u);
  // Keys that are not indexed.
  for (uint32_t key : {dirkey::kNextAttemptTime, dirkey::kMdHash, dirkey::kLocation4, dirkey::kLocation6, dirkey::kIdHash})
    EXPECT_TRUE(Index()->IsIndexed(key));
  EXPECT_FALSE(Index()->IsIndexed(dirkey::kFlags));
  EXPECT_TRUE(Index()->FindAll(Value(), dirkey::kFlags).empty());
  EXPECT_EQ(Index()->Find(Value(), dirkey::kFlags), nullptr);
  EXPECT_EQ(Index()->UpperBound(Value(), dirkey::kFlags), nullptr);
  EXPECT_TRUE(Index()->GetIndex(dirkey::kFlags).empty());

  // A changed key re-indexes the row.
  c->Set(Value(dirkey::kMdHash), Value(std::string(32, 'm')));
  EXPECT_EQ(CastTo<IProp>(Index()->Find(Value(std::string(32, 'm')), dirkey::kMdHash)), c);
  c->Set(Value(dirkey::kMdHash), Value(std::string(32, 'n')));
  EXPECT_TRUE(Index()->FindAll(Value(std::string(32, 'm')), dirkey::kMdHash).empty());
  EXPECT_EQ(CastTo<IProp>(Index()->Find(Value(std::string(32, 'n')), dirkey::kMdHash)), c);
  c->Set(Value(dirkey::kLocation4), Value(ParseAddress("198.51.100.9", 80)));
  EXPECT_EQ(Index()->Find(Value(ParseAddress("192.0.2.3", 443)), dirkey::kLocation4), nullptr);
  EXPECT_EQ(CastTo<IProp>(Index()->Find(Value(ParseAddress("198.51.100.9", 80)), dirkey::kLocation4)), c);
  EXPECT_EQ(Index()->GetIndex(dirkey::kIdHash).size(), 3u);

  // A row leaving the list leaves every index.
  ObjectList removed = CastTo<IChildList>(list_.Get())->RemoveRange(0, 1);
  EXPECT_EQ(Index()->Find(Value(std::string(20, 'a')), dirkey::kIdHash), nullptr);
  EXPECT_EQ(Index()->FindAll(shared, dirkey::kLocation4).size(), 1u);
  EXPECT_TRUE(CastTo<IProp>(removed[0].Get())->Get(Value(dirkey::kIndexRemover)).IsEmpty());
  CastTo<ISetup>(removed[0].Get())->Destroy(PropertyMap());
}

TEST_F(RelayRowsTest, MicrodescriptorLifecycleAndCount) {
  IProp* row = AddRow("192.0.2.1", 9001, std::string(20, 'a'));
  EXPECT_EQ(Missing(), 1);
  EXPECT_EQ(row->Get(Value(dirkey::kNextAttemptTime)).AsInt32(), 1);
  EXPECT_EQ(row->Get(Value(dirkey::kDStatus)).GetString(), "Need microdescriptor");
  EXPECT_EQ(row->Get(Value(dirkey::kSStatus)).AsInt32(), 0);
  EXPECT_EQ(row->Get(Value(dirkey::kDFlags)).GetString(), "Need microdescriptor");
  EXPECT_EQ(row->Get(Value(dirkey::kSFlags)).AsInt32(), 65535);
  const int before = NodesChanged();

  row->Set(Value(dirkey::kRetryAttemptCount), Value(int32_t{2}));
  row->Set(Value(dirkey::kMd), Value("onion-key\nntor-onion-key " + Key('k') + "\nid ed25519 " + Key('e') + "\n"));
  EXPECT_EQ(Missing(), 0);
  EXPECT_TRUE(row->Get(Value(dirkey::kNextAttemptTime)).IsEmpty());
  EXPECT_TRUE(row->Get(Value(dirkey::kRetryAttemptCount)).IsEmpty());
  EXPECT_EQ(row->Get(Value(dirkey::kPubKey)).GetString(), std::string(32, 'k'));
  EXPECT_EQ(row->Get(Value(dirkey::kEdPubKey)).GetString(), std::string(32, 'e'));
  EXPECT_EQ(row->Get(Value(dirkey::kDStatus)).GetString(), "");
  EXPECT_EQ(row->Get(Value(dirkey::kSStatus)).AsInt32(), 1);
  EXPECT_GT(NodesChanged(), before);

  row->Set(Value(dirkey::kMd), Value(""));
  EXPECT_EQ(Missing(), 1);
  EXPECT_EQ(row->Get(Value(dirkey::kNextAttemptTime)).AsInt32(), 1);
  EXPECT_EQ(row->Get(Value(dirkey::kSStatus)).AsInt32(), 0);

  // A row made with its microdescriptor parses it when started and is not
  // counted.
  PropertyMap withMd;
  withMd.SetById(dirkey::kMd, Value("ntor-onion-key " + Key('z') + "\n"));
  IProp* complete = AddRow("192.0.2.2", 9001, std::string(20, 'b'), withMd);
  EXPECT_EQ(Missing(), 1);
  EXPECT_EQ(complete->Get(Value(dirkey::kPubKey)).GetString(), std::string(32, 'z'));

  // Destroying the counted row takes it out of the count.
  ObjectList removed = CastTo<IChildList>(list_.Get())->RemoveRange(0, 1);
  CastTo<ISetup>(removed[0].Get())->Destroy(PropertyMap());
  EXPECT_EQ(Missing(), 0);
}

TEST_F(RelayRowsTest, MicrodescriptorParsing) {
  IProp* row = AddRow("192.0.2.1", 9001, std::string(20, 'a'));
  auto* entry = static_cast<DirectoryEntry*>(CastTo<IProp>(row));
  // Padding is accepted; the family keeps only "$" and 40 hex digits.
  const std::string padded = Base64Encode(std::string(32, 'p'));
  ASSERT_EQ(padded.back(), '=');
  entry->ParseMicrodescriptor("  ntor-onion-key " + padded + "  \r\nfamily $AB nick $" + std::string(40, 'c') +
                              " $" + std::string(39, 'd') + "x\r\n\r\n");
  EXPECT_EQ(row->Get(Value(dirkey::kPubKey)).GetString(), std::string(32, 'p'));
  EXPECT_EQ(row->Get(Value(dirkey::kFamily)).GetStringList(), StringList{std::string(20, '\xcc')});
  // A family line with nothing usable leaves the family as it was.
  entry->ParseMicrodescriptor("family $AB nick");
  EXPECT_EQ(row->Get(Value(dirkey::kFamily)).GetStringList().size(), 1u);
  // A key of 31 bytes becomes a random 32-byte key, different each time.
  const std::string shortKey = Base64Encode(std::string(31, 's'));
  entry->ParseMicrodescriptor("ntor-onion-key " + shortKey);
  const std::string first = row->Get(Value(dirkey::kPubKey)).GetString();
  entry->ParseMicrodescriptor("ntor-onion-key " + shortKey);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, row->Get(Value(dirkey::kPubKey)).GetString());
}

TEST_F(RelayRowsTest, DisplayProperties) {
  PropertyMap extra;
  extra.SetById(dirkey::kMd, Value("x"));
  IProp* row = AddRow("192.0.2.1", 9001, std::string(20, 'a'), extra);
  struct Case {
    uint32_t flags;
    const char* text;
  } cases[] = {{127, "v2 St Rn Dir Grd Fst Ex"}, {0, ""}, {0x36, "St Rn Grd Fst"}};
  for (const Case& c : cases) {
    row->Set(Value(dirkey::kFlags), Num(c.flags));
    EXPECT_EQ(row->Get(Value(dirkey::kDFlags)).GetString(), c.text);
    EXPECT_EQ(row->Get(Value(dirkey::kSFlags)).AsUInt32(), c.flags);
  }
  EXPECT_EQ(row->Get(Value(dirkey::kDName)).GetString(), "192.0.2.1:9001");
  EXPECT_EQ(row->Get(Value(dirkey::kSName)), Value(ParseAddress("192.0.2.1", 9001)));
  EXPECT_EQ(row->Get(Value(dirkey::kSavedKeys)).GetUInt32List().size(), 12u);
  row->Set(Value(dirkey::kBandwidth), Num(1000));
  EXPECT_EQ(row->Get(Value(dirkey::kSBandwidth)).AsUInt32(), 1000u);
  EXPECT_FALSE(row->Get(Value(dirkey::kDBandwidth)).GetString().empty());
  EXPECT_EQ(CastTo<IProp>(list_.Get())->Get(Value(dirkey::kDName)).GetString(), "Routers");
}

}  // namespace
}  // namespace bh
