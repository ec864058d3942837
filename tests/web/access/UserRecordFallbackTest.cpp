// The stand-in record for a user whose record is gone.
#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/access/UserRecordFallback.h"

namespace bh {
namespace {

class LevelNames : public bh::testing::TestNode {
 public:
  Value Handle(const Value& message, const Value& argument) override {
    asked.push_back(message.AsUInt32());
    EXPECT_EQ(argument, Value(int32_t(20)));
    if (message.AsUInt32() == HashName("levelname")) return Value("Guest");
    return Value();  // no level id: kept as the empty answer
  }
  std::vector<uint32_t> asked;
};

TEST(UserRecordFallbackTest, OnlyAMissingRecordIsReplaced) {
  InterfacePtr<IObj> site = bh::testing::Make<LevelNames>("site");
  auto* names = static_cast<LevelNames*>(CastTo<IMsg>(site.Get()));
  PropertyMap got;
  uint32_t gotCode = 99;
  UserRecordFallback fallback([&](PropertyMap record, uint32_t code) { got = std::move(record), gotCode = code; },
                              "anna", site);
  fallback(PropertyMap(), 2);
  EXPECT_EQ(gotCode, 0u);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.GetByName("level"), Value(int32_t(20)));
  EXPECT_EQ(got.GetByName("name").GetString(), "anna");
  EXPECT_EQ(got.GetByName("levelname").GetString(), "Guest");
  EXPECT_TRUE(got.GetByName("levelid").IsEmpty());
  EXPECT_EQ(names->asked, (std::vector<uint32_t>{HashName("levelname"), HashName("levelid")}));

  // Anything else passes through unchanged, code included.
  const PropertyMap stored = MakePropertyMap(Value("name"), Value("bob"));
  for (const auto& [record, code] : {std::pair{PropertyMap(), 5u}, std::pair{stored, 2u}, std::pair{stored, 0u}}) {
    fallback(record, code);
    EXPECT_EQ(got, record);
    EXPECT_EQ(gotCode, code);
  }
  EXPECT_EQ(names->asked.size(), 2u);
  CastTo<ISetup>(site.Get())->Destroy(PropertyMap());
}

}  // namespace
}  // namespace bh
