// User records read from a fixture site folder, and the file names that
// folded user names may give.
#include <gtest/gtest.h>

#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/access/UserRecord.h"
#include "web/front/FrontKeys.h"

namespace bh {
namespace {

// Folding maps some characters onto path syntax; none of them may pick
// the record's file.
TEST(UserRecordTest, FoldedNamesThatNameNoSafeFileAreRefused) {
  const char* refused[] = {
      "",
      "\xe2\x84\x80",          // U+2100 a/c
      "\xe2\x84\x81",          // U+2101 a/s
      "\xe2\x84\x85",          // U+2105 c/o
      "\xe2\x84\x86",          // U+2106 c/u
      "\xef\xbc\x8f",          // U+FF0F fullwidth solidus
      "\xef\xb9\xa8",          // U+FE68 small reverse solidus
      "\xef\xbc\xbc",          // U+FF3C fullwidth reverse solidus
      "\xe2\x80\xa4",          // U+2024 one dot leader
      "\xe2\x80\xa5",          // U+2025 two dot leader
      "\xef\xbc\x8e",          // U+FF0E fullwidth full stop
      "\xef\xb9\x92",          // U+FE52 small full stop
      "\xe2\x80\xa4\xe2\x80\xa4",  // two one-dot leaders
      "\xe2\x80\xa5\xef\xbc\x8f" "etc",  // "../etc"
      "\xff\xfe",              // undecodable bytes fold to nothing
      "\xc3",                  // a cut sequence
      "a/b",
      "a\\b",
      "tab\there",
      ".",
      "..",
  };
  for (const char* name : refused) EXPECT_FALSE(UserRecordFileName(name)) << testing::PrintToString(std::string(name));

  const struct {
    const char* name;
    const char* file;
  } accepted[] = {
      {"Alice", "alice.txt"},
      {"\xc3\x89mile", "emile.txt"},
      {"a.b", "a.b.txt"},
      {"\xe2\x80\xa6", "....txt"},  // U+2026 folds to three dots: a plain name
      {"\xe2\x92\x88", "1..txt"},   // U+2488 digit one full stop
  };
  for (const auto& row : accepted) {
    const auto file = UserRecordFileName(row.name);
    ASSERT_TRUE(file) << row.name;
    EXPECT_EQ(*file, row.file);
  }
}

class UserRecordLoadTest : public test::ProcessLoopTest {
 protected:
  UserRecordLoadTest() {
    SetFileReadCaching(false);
    folder.MakeFolder("0_site");
    folder.MakeFolder("0_site/users");
    site = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                        MakePropertyMap(Value(front::kType), Value(front::kTypeSite), Value(front::kPath),
                                        Value(StringList(folder.Path()))),
                        ConstructionStack());
  }
  ~UserRecordLoadTest() override { DestroyObject(site.Get()); }

  struct Result {
    PropertyMap record;
    uint32_t error = 0xffffffff;
  };
  Result Load(std::string_view name, UserNameMatch match = UserNameMatch::Folded) {
    Result result;
    bool inside = true;
    bool done = false;
    auto cancel = LoadUserRecord(site.Get(), name, match, [&](PropertyMap record, uint32_t error) {
      EXPECT_FALSE(inside) << "never inside the call";
      result.record = std::move(record);
      result.error = error;
      done = true;
      Quit();
    });
    inside = false;
    RunLoop();
    EXPECT_TRUE(done);
    return result;
  }

  test::TempFolder folder;
  InterfacePtr<IObj> site;
};

TEST_F(UserRecordLoadTest, GuestAndStoredUsers) {
  const Result guest = Load("");
  EXPECT_EQ(guest.error, 0u);
  EXPECT_EQ(guest.record.GetByName("name"), Value("Guest"));
  EXPECT_EQ(guest.record.GetByName("level"), Value(int32_t{20}));
  EXPECT_EQ(guest.record.GetByName("levelname"), Value("guest"));

  folder.Write("0_site/users/alice.txt", "name:Alice\nlevel:95\nemail:a@x.test\n\n");
  const Result alice = Load("ALICE");
  EXPECT_EQ(alice.error, 0u);
  EXPECT_EQ(alice.record.GetByName("level"), Value(95u));
  EXPECT_EQ(alice.record.GetByName("levelname"), Value("owner+5"));
  EXPECT_EQ(alice.record.GetByName("levelid"), Value("owner"));
  EXPECT_TRUE(alice.record.GetByName("is_admin").IsTrue());
  EXPECT_TRUE(alice.record.GetByName("is_mod").IsTrue());
  EXPECT_TRUE(alice.record.GetByName("member").IsTrue());
  EXPECT_EQ(alice.record.GetByName("email"), Value("a@x.test"));
  EXPECT_EQ(alice.record.GetByName("link"), Value("/users/ALICE"));
  EXPECT_EQ(Load("ALICE", UserNameMatch::Exact).error, 2u);
  EXPECT_EQ(Load("Alice", UserNameMatch::Exact).error, 0u);

  const struct {
    const char* level;
    bool admin, mod;
  } levels[] = {{"70", false, true}, {"69", false, false}, {"x", false, false}};
  for (const auto& row : levels) {
    folder.Write("0_site/users/bob.txt", std::string("name:bob\nlevel:") + row.level + "\n");
    const Result bob = Load("bob");
    EXPECT_EQ(bob.record.Contains(Value("is_admin")), row.admin) << row.level;
    EXPECT_EQ(bob.record.Contains(Value("is_mod")), row.mod) << row.level;
  }

  folder.Write("0_site/users/carol@far.test.txt", "name:carol@far.test\nlevel:40\n");
  const Result remote = Load("carol@far.test");
  EXPECT_EQ(remote.record.GetByName("remote_domain"), Value("far.test"));
  EXPECT_EQ(remote.record.GetByName("link"), Value("https://far.test/users/carol"));
  EXPECT_FALSE(remote.record.Contains(Value("admin_link")));

  // A stored record answers an at-sign name only when it is a valid remote
  // name; the port stays part of the host.
  const struct {
    const char* name;
    bool answered;
  } remoteNames[] = {
      {"dave@far.test:8443", true}, {"dave@far.test:0", false},   {"dave@far.test:65536", false},
      {"dave@a@far.test", false},   {"@far.test", false},         {"dave@", false},
      {"da ve@far.test", false},    {"dave@-far.test", false},    {"dave@far..test", false},
      {"dave@f", false},            {"0_x@far.test", false},      {"dave@a.b.c.d.e.f.g.h.i", false},
  };
  for (const auto& row : remoteNames) {
    folder.Write(std::string("0_site/users/") + row.name + ".txt", std::string("name:") + row.name + "\nlevel:40\n");
    const Result result = Load(row.name);
    EXPECT_EQ(result.error, row.answered ? 0u : 123u) << row.name;
    EXPECT_EQ(result.record.GetByName("remote_domain").GetString(), row.answered ? "far.test:8443" : "") << row.name;
  }

  EXPECT_EQ(Load("nobody").error, 2u);
}

TEST_F(UserRecordLoadTest, NamesFoldingToPathSyntaxReadNothing) {
  // A record one level up that a folded "../" would reach.
  folder.Write("0_site/secret.txt", "name:..\xef\xbc\x8fsecret\nlevel:100\n");
  for (const char* name : {"\xe2\x80\xa5\xef\xbc\x8fsecret", "\xe2\x80\xa5", "\xff"}) {
    const Result result = Load(name);
    EXPECT_EQ(result.error, 123u);
    EXPECT_TRUE(result.record.empty());
  }
}

}  // namespace
}  // namespace bh
