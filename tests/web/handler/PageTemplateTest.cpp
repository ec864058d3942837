// Pages rendered through the real HTTP server on loopback and fetched with
// curl, with the session two levels below a site object as in a running
// site.
#include "web/handler/PageTemplate.h"

#include <stdio.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/http/IHttpResponse.h"
#include "net/socket/TcpListener.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "net/stream/ReadGateSocket.h"
#include "tests/net/NetTestSupport.h"
#include "tests/web/render/templates/TemplateTestSupport.h"

namespace bh {
namespace {

HttpWrapCancel WrapPlain(InterfacePtr<ISocket> socket, HttpWrapCompletion completion) {
  completion(0, WrapObject(ReadGateSocket::Create(InterfacePtr<IBufferedSocket>(socket))));
  return [] {};
}

// Answers every request by rendering one template of the site.
class PageServer final : public IHTTPServerSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    return id == IHTTPServerSocketUser::kId || id == ISocketUser::kId || id == IObj::kId
               ? static_cast<IHTTPServerSocketUser*>(this)
               : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnClosed(NetErrorCode) override {}
  void HandleRequest(HttpRequestHead&& head, InterfacePtr<IHTTPRequestSocket> connection) override {
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, std::move(connection));
    pending = RenderTemplate(vars, name, status, session, InterfacePtr<IObj>(response.Get()),
                             [this] { ++completed; });
  }

  TemplateVars vars;
  std::string name = "page.html";
  uint32_t status = 200;
  InterfacePtr<IProp> session;
  CancelCallable pending;
  int completed = 0;
};

// The process's own loop runs the network here, as the page code posts to
// the process's application.
class PageTemplateTest : public ::testing::Test {
 protected:
  PageTemplateTest() { SocketEventThread::StopSocketEventThreads(); }
  ~PageTemplateTest() override { SocketEventThread::StopSocketEventThreads(); }
  void SetUp() override {
    ListenResult listen = TcpListen(test::Loopback4());
    ASSERT_TRUE(listen.listener);
    server = CreateHttpServer(listen.listener, WrapPlain);
    server->SetUser(static_cast<IHTTPServerSocketUser*>(&pages));
    base = "http://" + FormatEndpoint(listen.listener->GetLocalAddress());
  }
  void TearDown() override {
    if (pages.pending && pages.completed == 0) pages.pending();
    if (server) server->Stop();
    test::Drain();
    if (site) CastTo<ISetup>(site.Get())->Destroy(PropertyMap());
  }

  void MakeSite(const PropertyMap& templates, const PropertyMap& output, std::string_view user) {
    PropertyMap props;
    props.Set(Value(HashName("templates")), Value(templates));
    site = ContainerObject::Create(props, ConstructionStack());
    store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
    InterfacePtr<IObj> session = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack{store}).object;
    auto* p = CastTo<IProp>(session.Get());
    p->Set(Value(HashName("username")), Value(user));
    p->Set(Value(HashName("output")), Value(output));
    pages.session = InterfacePtr<IProp>(p);
  }

  // curl prints the body, then "|", the status and the content type.
  std::string Fetch(const std::string& path, const std::string& extra = "") {
    const std::string cmd = "/usr/bin/curl -s --noproxy '*' -m 15 " + extra +
                            " -w '|%{http_code}|%{content_type}' '" + base + path + "'";
    std::string out;
    std::thread client([&] {
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
      }
      PostToMainThread([] { test::AppLoop::Stop(); });
    });
    test::AppLoop loop;
    loop.Run();
    client.join();
    return out;
  }

  ScopedNetworkApplication network{GetApplication()};
  PageServer pages;
  InterfacePtr<IHTTPServerSocket> server;
  InterfacePtr<IObj> site, store;
  std::string base;
};

TEST_F(PageTemplateTest, RequestVariablesOverRealHttp) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  PropertyMap templates;
  templates.SetByName("page.html",
                     "\n  {{this_path}}|{{this_query}}|{{this_file}}|{{this_host_no_port}}|{{is_root_path}}|"
                     "{{page_user_name}}|{{is_within_logged_in_user_dir}}|{{is_within_user_dir_base}}|"
                     "{{session:user:levelid}}|{{session:user:is_mod}}|[{{session:user:password}}]|{{ie_version}}|"
                     "{{old_browser}}|{{mine}}|{{this_proc_full_path_with_host[2]}}|{{version}}\n\n");
  PropertyMap user;
  user.SetByName("level", Value(uint32_t(70)));
  user.SetByName("password", Value("$2a$10$secret"));
  PropertyMap output;
  output.SetByName("user", Value(user));
  MakeSite(templates, output, "ann");
  pages.vars.SetByName("mine", Value("handler"));
  pages.vars.SetByName("this_path", Value("overridden by the request"));
  const std::string got = Fetch("/users/ann?x=1", "-A 'Mozilla/4.0 (compatible; MSIE 6.0)'");
  const std::string port = base.substr(base.rfind(':'));
  EXPECT_EQ(got, "/users/ann|x=1|ann|127.0.0.1||ann|1|1|mod|1|[]|6|1|handler|ann|1.25"
                 "|200|text/html; charset=UTF-8");
  EXPECT_EQ(pages.completed, 1);
}

TEST_F(PageTemplateTest, DeniedContentAnswers403AndContentTypeIsTheHandlers) {
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
  PropertyMap templates;
  templates.SetByName("page.html", "denied <!--set content_denied=1-->");
  templates.SetByName("other.html", "{{a}}");
  MakeSite(templates, PropertyMap(), "");
  EXPECT_EQ(Fetch("/"), "denied|403|text/html; charset=UTF-8");
  pages.name = "other.html";
  pages.vars.SetByName("a", Value("x"));
  pages.vars.SetById(HashName("content_type"), Value("text/plain"));
  pages.status = 404;
  EXPECT_EQ(Fetch("/"), "x|404|text/plain");
  pages.name = "missing.html";
  pages.status = 200;
  EXPECT_EQ(Fetch("/"), "|200|text/plain");
}

TEST(PageTemplateSafetyTest, VisitorTextCannotReadTheSession) {
  test::TestPage page;
  PropertyMap session;
  session.SetByName("secret", Value("s"));
  page.vars->SetByName("session", Value(session));
  page.vars->SetByName("public", Value("p"));
  CallbackSet visitor = WithoutSessionValues(page.Callbacks());
  auto [out] = test::Await<std::string>([&](std::function<void(std::string)> done) {
    return RenderTemplateText(
        "<img src=\"http://elsewhere/?{{session:secret}}{{session}}\">{{public}}"
        "<!--source_start session-->{{secret}}<!--source_end session-->",
        visitor, std::move(done));
  });
  EXPECT_EQ(out, "<img src=\"http://elsewhere/?\">p");
  EXPECT_EQ(EscapeTemplateBraces("a {{b}} <!--"), "a &#123;&#123;b}} <!--");
}

}  // namespace
}  // namespace bh

#include "tests/net/http/FakeRequestSocket.h"

namespace bh {
namespace {

// Withdrawn at each of its waits, a page render sends nothing and never
// calls its completion: before the request variables, and while a look-up
// of the template is pending.
TEST(PageTemplateCancelTest, CancelledRenderSendsNothing) {
  for (int drains = 0; drains < 3; ++drains) {
    test::FakeRequestSocket* fake = nullptr;
    InterfacePtr<IHTTPRequestSocket> connection = test::FakeRequestSocket::Make(&fake);
    HttpRequestHead head;
    head.method = "GET";
    head.path = "/";
    head.version = 110;
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, connection);
    fake->log.clear();
    bool completed = false;
    CancelCallable cancel = RenderTemplate(TemplateVars(), "none.html", 200, nullptr,
                                           InterfacePtr<IObj>(response.Get()), [&] { completed = true; });
    // Each pass of the loop moves the render one step further.
    for (int i = 0; i < drains; ++i) {
      bool ran = false;
      PostToMainThread([&] { ran = true; });
      while (!ran) GetApplication().GetNormalQueue().Drain();
    }
    // The level step and the render task come first; the reply follows the
    // render at the third pass.
    const bool sentAlready = !fake->log.empty();
    EXPECT_EQ(sentAlready, drains == 2);
    if (!sentAlready) cancel();
    test::Drain();
    EXPECT_EQ(completed, sentAlready) << drains;
    EXPECT_EQ(fake->log.empty(), !sentAlready) << drains;
  }
}

}  // namespace
}  // namespace bh
