#include "web/access/UserLevelVariables.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"

#include "tests/files/system/AppLoop.h"

namespace bh::test {
namespace {

TEST(UserLevelsTest, NamesAndVariables) {
  const struct {
    uint32_t level;
    const char* id;
    const char* name;
    bool admin, mod;
  } table[] = {
      {0, "disabled", "disabled", false, false}, {20, "guest", "guest", false, false},
      {35, "user", "user+5", false, false},      {69, "mod", "mod+9", false, false},
      {70, "mod", "mod", false, true},           {89, "admin", "admin+9", false, true},
      {90, "admin", "admin", true, true},        {95, "owner", "owner+5", true, true},
      {100, "owner", "owner", true, true},       {250, "owner", "owner", true, true},
  };
  for (const auto& row : table) {
    PropertyMap record;
    record.SetByName("keep", Value("k"));
    AddUserLevelVariables(record, row.level, nullptr);
    EXPECT_EQ(record.GetByName("level"), row.level);
    EXPECT_EQ(record.GetByName("levelid").GetString(), row.id) << row.level;
    EXPECT_EQ(record.GetByName("levelname").GetString(), row.name) << row.level;
    EXPECT_EQ(record.GetByName("is_admin").IsTrue(), row.admin) << row.level;
    EXPECT_EQ(record.GetByName("is_mod").IsTrue(), row.mod) << row.level;
    EXPECT_EQ(record.GetByName("keep").GetString(), "k");
  }
}

TEST(UserLevelsTest, SessionVariablesNeverCarryThePasswordHash) {
  PropertyMap user, session, vars;
  user.SetByName("name", Value("ann"));
  user.SetByName("password", Value("$2a$10$abcdefghijklmnopqrstuv0123456789012345678901234567890"));
  session.SetByName("other", Value(int32_t(3)));
  AddSessionLevelVariables(user, session, vars, 40, nullptr);
  const PropertyMap& s = vars.GetByName("session").GetMap();
  EXPECT_EQ(s.GetByName("level"), 40u);
  EXPECT_EQ(s.GetByName("other"), 3);
  EXPECT_EQ(s.GetByName("user").GetMap().GetByName("name").GetString(), "ann");
  EXPECT_TRUE(s.GetByName("user").GetMap().GetByName("password").IsEmpty());
}

TEST(UserLevelsTest, OnlyMiddleLevelsAreLookedUp) {
  int asked = 0;
  SetPageUserLevelLookup([&](IObj*, const std::vector<std::string>&, std::string_view, uint32_t level, bool,
                             LevelCompletion done) -> CancelCallable {
    ++asked;
    return PostCancellableToMainThread([level, done] { done(level + 1, 0); });
  });
  for (uint32_t level : {20u, 21u, 79u, 80u}) {
    auto [got, code] = Await<uint32_t, uint32_t>([&](std::function<void(uint32_t, uint32_t)> done) {
      return ResolvePageUserLevel(nullptr, {"users", "ann"}, "ann", level, true, done);
    });
    const bool looked = level == 21 || level == 79;
    EXPECT_EQ(got, looked ? level + 1 : level);
    EXPECT_EQ(code, 0u);
  }
  EXPECT_EQ(asked, 2);
  SetPageUserLevelLookup(nullptr);
}

TEST(UserLevelsTest, UserRecordWithThePageLevel) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(std::getenv("BH_TEST_ROOT")) / "records_site";
  fs::create_directories(root / "0_site" / "users");
  std::ofstream(root / "0_site" / "users" / "ann.txt") << "name:ann\npassword:$2a$10$x\nlevel:75\n";
  InterfacePtr<IObj> site = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack()).object;
  StringList path;
  for (const auto& part : root) {
    if (part != "/") path.push_back(part.string());
  }
  CastTo<IProp>(site.Get())->Set(Value(HashName("path")), Value(path));
  std::vector<bool> withinHome;
  SetPageUserLevelLookup([&](IObj*, const std::vector<std::string>&, std::string_view, uint32_t, bool within,
                             LevelCompletion done) -> CancelCallable {
    withinHome.push_back(within);
    return PostCancellableToMainThread([done] { done(40, 0); });
  });
  auto get = [&](std::string_view name, std::vector<std::string> page) {
    return Await<PropertyMap, uint32_t>([&](std::function<void(PropertyMap, uint32_t)> done) {
      return GetUserRecord(site.Get(), name, page, done);
    });
  };
  auto [record, code] = get("ann", {"users", "ann", "photos"});
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(record.GetByName("level"), 40u);
  EXPECT_EQ(record.GetByName("levelid").GetString(), "user");
  EXPECT_FALSE(record.GetByName("is_mod").IsTrue()) << "the stored level's mark is gone";
  get("ann", {"users", "Ann"});
  EXPECT_EQ(withinHome, (std::vector<bool>{true, false}));
  auto [missing, missingCode] = get("bob", {});
  EXPECT_NE(missingCode, 0u);
  SetPageUserLevelLookup(nullptr);
}

TEST(UserLevelsTest, WhitespacePredicates) {
  const struct {
    std::string text;
    bool any, repeated, edge;
  } table[] = {
      {"ann", false, false, false},
      {"", false, false, false},
      {"a\xC2\xA0" "b", true, false, false},
      {"a\xE2\x80\x8E" "b", false, false, false},
      {"a  b", true, true, false},
      {"a \xE3\x80\x80" "b", true, true, false},
      {"ann\xEF\xBB\xBF", true, false, true},
      {" ann", true, false, true},
      {"a\xC2", false, false, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(HasWhitespace(row.text), row.any) << row.text;
    EXPECT_EQ(HasRepeatedWhitespace(row.text), row.repeated) << row.text;
    EXPECT_EQ(HasEdgeWhitespace(row.text), row.edge) << row.text;
  }
}

}  // namespace
}  // namespace bh::test
