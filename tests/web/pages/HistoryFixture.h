#pragma once
// The history handlers behind the real server: a stand-in router that
// makes them by type id from the query keyword and the method, with the
// protection name the test chooses, and helpers for logged-in visitors,
// page files and posted forms.
#include <sys/socket.h>

#include <chrono>

#include "core/object/IChildList.h"
#include "crypto/Digest.h"
#include "net/http/HttpRequestHead.h"
#include "tests/web/pages/PageViewFixture.h"
#include "web/pages/PageHistoryHandlers.h"

namespace bh::test {

class HistoryTest : public PageViewTest {
 protected:
  void SetUp() override {
    // Guests have level 20; "open" lets them do everything, "strict" only
    // look, "closed" not even that.
    protectionText =
             "def_protection:open\n"
             "[open]\nview:20\nbrowse_disabled:20\nhistory:20\nhistoryfull:20\nfullips:20\nversionchange:20\n"
             "versionremove:20\nedit:20\ndelete:20\nview_log:20\n"
             "[strict]\nview:20\nbrowse_disabled:70\nhistory:20\nhistoryfull:70\nfullips:70\nversionchange:70\n"
             "versionremove:70\nedit:70\n"
             "[changers]\nview:20\nhistory:20\nhistoryfull:20\nversionchange:20\nversionremove:70\n"
             "[closed]\nview:70\nhistory:70\nhistoryfull:20\nversionremove:20\n";
    PageViewTest::SetUp();
    if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
    RegisterPageHistoryClasses();
    Templates({{"message.html", "message:{{error}}"}});
    StandInRouter::Routing() = [this](InterfacePtr<IHttpResponse> request, IObj* session) {
      const RequestPath path(request->GetRequest().path);
      const bool post = request->GetRequest().method == "POST";
      uint32_t type = 0;
      if (path.query.starts_with("history")) type = post ? kTypePageHistoryPostHandler : kTypePageHistoryHandler;
      if (path.query.starts_with("diff")) type = kTypePageDiffHandler;
      if (path.query.starts_with("purge")) type = post ? kTypePurgeHistoryPostHandler : kTypePurgeHistoryHandler;
      InterfacePtr<IPageHandler> handler(CreateObject(
          *ServiceRegistry::GetFactory(service::kSites),
          MakePropertyMap(Value(front::kType), Value(type), Value("protection"), Value(protection)),
          ConstructionStack{InterfacePtr<IObj>(session)}));
      ASSERT_TRUE(handler);
      handler->HandleRequest(std::move(request));
    };
  }

  std::string PageDir(const std::string& page) { return std::string(kHost) + (page == "/" ? "" : page) + "/0_page/"; }
  std::string PageText(const std::string& page, const std::string& file) { return folder.Read(PageDir(page) + file); }
  bool PageHas(const std::string& page, const std::string& file) { return folder.Exists(PageDir(page) + file); }

  // A new guest session's id, and one logged in as `user` at `level`.
  std::string NewSession() { return CookieId(Fetch("/nowhere?history")); }
  std::string LoggedIn(const std::string& user, uint32_t level) {
    folder.Write(std::string(kHost) + "/0_site/users/" + user + ".txt",
                 "name:" + user + "\nlevel:" + std::to_string(level) + "\n");
    const std::string id = NewSession();
    folder.MakeFolder(std::string(kHost) + "/0_site/sessions");
    folder.Write(std::string(kHost) + "/0_site/sessions/" + id + ".txt", "username:" + user + "\n\n");
    return id;
  }
  static std::string FormKey(const std::string& id) {
    return Base32Encode(Sha3_256(Base32Decode(std::string_view(id))));
  }
  // Posts a multipart form with the session's key (unless the fields
  // name one) and the fields given.
  Fetched Post(const std::string& target, const std::string& id,
               std::vector<std::pair<std::string, std::string>> fields, bool withKey = true) {
    std::string extra;
    if (withKey) fields.emplace_back("form_key", FormKey(id));
    for (const auto& [name, value] : fields) extra += "-F '" + name + "=" + value + "' ";
    return Fetch(target, id, extra);
  }
  // The handlers alive below every session of the site.
  int32_t LiveHandlers() {
    auto* sessions = CastTo<IChildList>(FindChildByProperty(CastTo<IChildList>(site.Get()),
                                                             Value(front::kTypeSessions), Value(front::kType)));
    int32_t count = 0;
    for (int32_t i = 0; sessions && i < sessions->Count(); ++i) {
      if (auto* children = CastTo<IChildList>(sessions->GetChild(static_cast<uint32_t>(i)))) count += children->Count();
    }
    return count;
  }
  // Turns the main loop until `done` holds; false after the bound.
  bool LoopUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    for (int turns = 0; !done() && std::chrono::steady_clock::now() < limit; ++turns) {
      PostToMainThread([] { AppLoop::Stop(); });
      AppLoop().Run();
      if (turns > 20) usleep(2000);
    }
    return done();
  }

  std::string protection = "open";
};

inline std::string VersionText(const std::string& user, const std::string& content, const std::string& more = "") {
  return "user:" + user + "\n" + more + "\n" + content;
}

}  // namespace bh::test
