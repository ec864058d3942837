// The page engine on its own, on the process's loop: a site tree made by
// hand (site, session store, session), pages written by the test, and the
// outcome of each opening with the variables it left.
#include "web/pages/PageEngine.h"

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "core/object/HashName.h"
#include "core/object/ObjectTree.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/front/SiteRuleTexts.h"
#include "web/pages/PageViewRecord.h"

namespace bh::test {
namespace {

class PageEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileReadCaching(false);
    PropertyMap props;
    props.SetById(HashName("path"), Value(StringList(folder.Path())));
    props.SetById(HashName("name"), Value("site.test"));
    props.SetById(HashName("protection"), Value(ParseProtectionRules(
                                      "[public]\nview:20\nbrowse_disabled:70\nfeed:20\nedit:40\ncreate:40\n"
                                      "view_log:70\nhistory:20\nhistoryfull:70\n")));
    PropertyMap settings;
    settings.SetByName("def_protection", Value("public"));
    props.SetById(HashName("protection_settings"), Value(settings));
    site = ContainerObject::Create(props, ConstructionStack());
    store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
    session = ContainerObject::Create(PropertyMap(), ConstructionStack{store});
  }
  void TearDown() override {
    Drain();
    DestroyObject(site.Get());
  }
  IProp& Session() { return *CastTo<IProp>(session.Get()); }

  void Page(const std::string& page, const std::string& current, std::map<uint32_t, std::string> versions) {
    std::string at;
    for (const std::string& part : SplitPath(page)) {
      at += (at.empty() ? "" : "/") + part;
      folder.MakeFolder(at);
    }
    const std::string data = at.empty() ? "0_page" : at + "/0_page";
    folder.MakeFolder(data);
    if (!current.empty()) folder.Write(data + "/current.txt", current);
    folder.Write(data + "/settings.txt", "title:T\n");
    for (const auto& [n, text] : versions) folder.Write(data + "/" + std::to_string(n) + ".txt", text);
  }

  CallbackSet Callbacks() {
    CallbackSet c;
    c.SetVariable = [vars = vars](std::string_view name, Value v) { vars->SetByName(name, std::move(v)); };
    c.GetValue = [vars = vars](std::string_view name, TemplateValueCompletion done) -> CancelCallable {
      done(GetValueByPath(*vars, name));
      return {};
    };
    c.owner = session;
    return c;
  }

  // Opens `target` and answers the outcome: "denied", "version denied",
  // "not found", "error", or the rendered HTML.
  std::string Open(const std::string& target) {
    auto [outcome] = Await<std::string>([&](std::function<void(std::string)> done) {
      PageOpenOutcome out;
      out.onDenied = [done] { done("denied"); };
      out.onVersionDenied = [done] { done("version denied"); };
      out.onNotFound = [done] { done("not found"); };
      out.onError = [done] { done("error"); };
      out.onRendered = [done](std::string html, ValueList) { done("html:" + html); };
      return OpenPage(target, Callbacks(), std::move(out));
    });
    return outcome;
  }

  TempFolder folder;
  InterfacePtr<IObj> site, store, session;
  std::shared_ptr<PropertyMap> vars = std::make_shared<PropertyMap>();
};

TEST_F(PageEngineTest, TemplatePagesFallBackFromUserToSiteTemplates) {
  Page("/template/Header", "1", {{1, "\nsite header"}});
  EXPECT_EQ(Open("/users/ann/template/Header"), "html:site header");
  Page("/template_user/Header", "1", {{1, "\nuser header"}});
  EXPECT_EQ(Open("/users/ann/template/Header?v=3"), "html:user header");
  const char* missing[] = {"/users/ann/template", "/template_user", "/Template_user/Header", "/template/Other"};
  for (const char* target : missing) EXPECT_EQ(Open(target), "not found") << target;
  EXPECT_EQ(Open("/a:b"), "error");
}

TEST_F(PageEngineTest, BuiltInDefaultVersionOfTemplatePages) {
  Page("/template/Menu", "2", {{2, "\nown text"}});
  EXPECT_EQ(Open("/template/Menu?v=default"), "error");  // nothing built in
  SetBuiltInPageTextSource([](uint32_t id) -> std::optional<std::string> {
    if (id != HashName("sites/standard/template/Menu/0_page/1.txt")) return std::nullopt;
    return std::string("user:bob\n\nbuilt in");
  });
  // An old version by somebody else: the guest may not see it ...
  EXPECT_EQ(Open("/template/Menu?v=DEFAULT"), "version denied");
  // ... a user of the level "historyfull" asks for may.
  folder.MakeFolder("0_site");
  folder.MakeFolder("0_site/users");
  folder.Write("0_site/users/mod.txt", "name:mod\nlevel:70\n");
  Session().Set(Value(HashName("username")), Value("mod"));
  EXPECT_EQ(Open("/template/Menu?v=default"), "html:built in");
  SetBuiltInPageTextSource(nullptr);
  EXPECT_EQ(BuiltInPageTextName({}), "sites/standard/0_page/1.txt");
}

TEST_F(PageEngineTest, OnlyTheVisitorsOwnSessionSkipsTheOlderVersionCheck) {
  Page("/p", "2", {{1, "user:bob\n\nold"}, {2, "user:bob\n\nnew"}, {3, "user:bob\nsid:" + Base32Encode("0123456789abcdef") + "\n\nsaved"}});
  // A session with an empty id never matches a version saved without one.
  Session().Set(Value(HashName("name")), Value(""));
  EXPECT_EQ(Open("/p?v=1"), "version denied");
  EXPECT_EQ(Open("/p?v=2"), "html:new");
  Session().Set(Value(HashName("name")), Value("0123456789abcdef"));
  EXPECT_EQ(Open("/p?v=3"), "html:saved");
  EXPECT_EQ(Open("/p?v=1"), "version denied");
}

TEST_F(PageEngineTest, VariablesOfThePageOfTheRequest) {
  Page("/p", " 2\r\n", {{2, "user:bob\ntags:a\tb\n\ntext[items]x[/items]"}});
  vars->SetByName("pageid", Value("/p"));
  vars->SetByName("this_link_no_query", Value("http://site.test/p"));
  vars->SetByName("this_host_link", Value("http://site.test"));
  vars->SetByName("index_title_output_prop", Value("it"));
  vars->SetByName("img", Value("pic.png"));
  PropertyMap user;
  user.SetByName("link", Value("/users/ann"));
  Session().Set(Value(HashName("user")), Value(user));
  EXPECT_TRUE(Open("/p").starts_with("html:text"));
  const PropertyMap& v = *vars;
  // The items block: the guest may read the feed, which anybody may.
  EXPECT_EQ(v.GetByName("has_feed"), Value(int32_t{1}));
  EXPECT_TRUE(v.GetByName("allow_add").IsEmpty());
  EXPECT_EQ(v.GetByName("page_follow_link"),
            Value("/users/ann/reader?add&items=feed:http%3A%2F%2Fsite.test%2Fp%3Ffeed"));
  EXPECT_EQ(v.GetByName("form_key").GetString().size(), 52u);
  EXPECT_EQ(v.GetByName("is_current"), Value(int32_t{1}));
  EXPECT_EQ(v.GetByName("allow_view"), Value(int32_t{1}));
  EXPECT_TRUE(v.GetByName("allow_edit").IsEmpty());
  EXPECT_TRUE(v.GetByName("rendering_content").IsEmpty());  // reset after the page
  EXPECT_TRUE(v.GetByName("index_title_output_prop").IsEmpty());
  EXPECT_EQ(v.GetByName("it"), Value("T"));
  EXPECT_EQ(v.GetByName("meta_img"), Value("http://site.test/pic.png"));
  EXPECT_EQ(v.GetByName("page_share_link"),
            Value("/users/ann?add&items=title:Untitled%0Alink:http%3A%2F%2Fsite.test%2Fp%0Atags:a%20%20%20%20b"
                  "%0Aimg:http%3A%2F%2Fsite.test%2Fpic.png"));
  // The same page shown inside another sets none of them.
  auto fresh = std::make_shared<PropertyMap>();
  fresh->SetByName("pageid", Value("/other"));
  vars = fresh;
  EXPECT_TRUE(Open("/p").starts_with("html:text"));
  EXPECT_TRUE(vars->GetByName("form_key").IsEmpty());
  EXPECT_TRUE(vars->GetByName("page_share_link").IsEmpty());
}

TEST_F(PageEngineTest, DisabledPagesAndRightsThatFollowTheSubPages) {
  Page("/1_Disabled_old/p", "1", {{1, "\nhidden"}});
  Page("/1_disabled/p", "1", {{1, "\nshown"}});
  EXPECT_EQ(Open("/1_Disabled_old/p"), "not found");
  EXPECT_EQ(Open("/1_disabled/p"), "html:shown");
  // Stricter on the page than below it: creating and the log follow the
  // sub-pages, editing the page.
  PropertyMap rules = CastTo<IProp>(site.Get())->Get(Value(HashName("protection"))).GetMap();
  const PropertyMap added = ParseProtectionRules(
      "[strict]\nview:20\nedit:90\ncreate:90\nview_log:90\nhistory:20\n[open]\ncreate:20\nview_log:20\n");
  for (const auto& [name, rule] : added) rules.Set(name, rule);
  CastTo<IProp>(site.Get())->Set(Value(HashName("protection")), Value(rules));
  Page("/strict", "1", {{1, "\nguarded"}});
  folder.Write("strict/0_protection.txt", "sub\nopen\nthis\nstrict\n");
  vars->SetByName("pageid", Value("/strict"));
  EXPECT_EQ(Open("/strict"), "html:guarded");
  EXPECT_TRUE(vars->GetByName("allow_edit").IsEmpty());
  EXPECT_EQ(vars->GetByName("allow_create"), Value(int32_t{1}));
  EXPECT_EQ(vars->GetByName("allow_log"), Value(int32_t{1}));
  EXPECT_EQ(vars->GetByName("allow_history"), Value(int32_t{1}));
}

TEST_F(PageEngineTest, CancellingStopsTheOpeningAtAnyStep) {
  Page("/p", "1", {{1, "\ntext"}});
  // Cancelled at once, and after each of the first steps in turn.
  for (int drains = 0; drains < 12; ++drains) {
    bool reported = false;
    PageOpenOutcome out;
    out.onDenied = out.onVersionDenied = out.onNotFound = out.onError = [&] { reported = true; };
    out.onRendered = [&](std::string, ValueList) { reported = true; };
    CancelCallable cancel = OpenPage("/p", Callbacks(), std::move(out));
    for (int i = 0; i < drains && !reported; ++i) Drain();
    if (reported) break;
    cancel();
    Drain();
    Drain();
    EXPECT_FALSE(reported) << drains;
  }
  // A refused address is reported from the loop; cancelled first, never.
  bool reported = false;
  PageOpenOutcome out;
  out.onError = [&] { reported = true; };
  OpenPage("/0_site", Callbacks(), std::move(out))();
  Drain();
  EXPECT_FALSE(reported);
}

TEST_F(PageEngineTest, HomePagesAndAddLinks) {
  Page("/p", "1", {{1, "\ntext"}});
  Page("/users/bob", "1", {{1, "\nhome"}});
  // A home folder is looked up by the encoded user name.
  Page("/users/bob%20smith", "1", {{1, "\nhome"}});
  folder.MakeFolder("0_site");
  folder.MakeFolder("0_site/users");
  folder.Write("0_site/users/bob.txt", "name:bob\nlevel:40\n");
  folder.Write("0_site/users/bob smith.txt", "name:bob smith\nlevel:40\n");
  folder.Write("0_site/users/eve@other.test.txt", "name:eve@other.test\nlevel:30\n");
  auto* props = CastTo<IProp>(site.Get());
  props->Set(Value(HashName("protection_user_dir")), props->Get(Value(HashName("protection"))));
  struct Case {
    const char* user;
    Value flags;
    const char* page;
    bool userAddLink;
    bool rootAddLink;
  } cases[] = {
      {"", Value(), "/p", false, false},                          // a guest has no home
      {"bob", Value(), "/p", true, true},                         // edit:40 at the root
      {"bob", Value(), "/users/bob", false, true},                // the home page itself
      {"bob smith", Value(), "/p", true, true},
      {"eve@other.test", Value(uint32_t{12}), "/p", true, true},  // as the home site says
      {"eve@other.test", Value(uint32_t{8}), "/p", true, false},
      {"eve@other.test", Value(), "/p", false, false},
  };
  for (const Case& c : cases) {
    vars = std::make_shared<PropertyMap>();
    vars->SetByName("pageid", Value(c.page));
    Session().Set(Value(HashName("username")), Value(c.user));
    Session().Set(Value(HashName("flags")), c.flags);
    PropertyMap user;
    if (*c.user) user.SetByName("link", Value("/users/" + std::string(c.user)));
    Session().Set(Value(HashName("user")), Value(user));
    EXPECT_TRUE(Open(c.page).starts_with("html:")) << c.user;
    EXPECT_EQ(vars->GetByName("show_user_add_link").IsTrue(), c.userAddLink) << c.user << " " << c.page;
    EXPECT_EQ(vars->GetByName("show_root_add_link").IsTrue(), c.rootAddLink) << c.user << " " << c.page;
  }
}

TEST_F(PageEngineTest, PagesOutsideTheContentCannotSetMetaValues) {
  CallbackSet filtered = Callbacks();
  PageMetaSetterFilter(filtered);
  for (const char* name : {"img", "img_desc_level", "desc", "author", "tags", "meta_img", "Tags", "set_img"}) {
    filtered.SetVariable(name, Value("x"));
  }
  EXPECT_EQ(vars->size(), 3u);
  EXPECT_EQ(vars->GetByName("meta_img"), Value("x"));
  EXPECT_EQ(vars->GetByName("Tags"), Value("x"));
  EXPECT_EQ(vars->GetByName("set_img"), Value("x"));
}

TEST(PageTitleTest, MarkersChooseTheAreas) {
  struct Case {
    const char* title;
    const char* window;
    const char* body;
    const char* index;
  } cases[] = {
      {"Plain", "Plain", "Plain", "Plain"}, {"^T", "T", "", "T"}, {"|T", "", "T", "T"},
      {">T", "", "", "T"},                  {"^", "", "", ""},    {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleForArea(c.title, "window"), c.window) << c.title;
    EXPECT_EQ(TitleForArea(c.title, "body"), c.body) << c.title;
    EXPECT_EQ(TitleForArea(c.title, "index"), c.index) << c.title;
    EXPECT_EQ(TitleForArea(c.title, "meta"), c.index) << c.title;
  }
}

}  // namespace
}  // namespace bh::test
