// The handler frame on its own: made by type below a session, its creation
// properties in its store, and its life tied to the connection.
#include "web/pages/PageViewHandler.h"

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/IObsProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "files/whole/FileReadCache.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/net/http/FakeRequestSocket.h"
#include "web/front/FrontKeys.h"

namespace bh::test {
namespace {

class PageHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPageViewClasses();
    SetFileReadCaching(false);
    PropertyMap props;
    props.SetById(front::kPath, Value(StringList(folder.Path())));
    site = ContainerObject::Create(props, ConstructionStack());
    store = ContainerObject::Create(PropertyMap(), ConstructionStack{site});
    session = ContainerObject::Create(PropertyMap(), ConstructionStack{store});
  }
  void TearDown() override {
    Drain();
    DestroyObject(site.Get());
  }

  InterfacePtr<IPageHandler> MakeHandler() {
    return InterfacePtr<IPageHandler>(CreateObject(
        *ServiceRegistry::GetFactory(service::kSites),
        MakePropertyMap(Value(front::kType), Value(kTypePageViewHandler), Value("protection"), Value("public")),
        ConstructionStack{session}));
  }
  InterfacePtr<IHttpResponse> Request(FakeRequestSocket** fake, int64_t contentLength) {
    HttpRequestHead head;
    head.method = "GET";
    head.path = "/p";
    head.version = 110;
    head.contentLength = contentLength;
    connection = FakeRequestSocket::Make(fake);
    InterfacePtr<IHttpResponse> response = CreateHttpResponse(head, connection);
    (*fake)->log.clear();
    return response;
  }
  int32_t Children() { return CastTo<IChildList>(session.Get())->Count(); }

  TempFolder folder;
  InterfacePtr<IObj> site, store, session;
  InterfacePtr<IHTTPRequestSocket> connection;
};

struct Recorder : IPropObs {
  void* Cast(InterfaceId id) override { return id == IPropObs::kId || id == IObj::kId ? this : nullptr; }
  void AddRef() override {}
  void Release() override {}
  void OnPropertyChanged(const ObjRef<IObj>&, const Value& key, const Value& now, const Value&) override {
    seen.push_back(key.ToString() + "=" + now.ToString());
  }
  std::vector<std::string> seen;
};

TEST_F(PageHandlerTest, MadeByTypeBelowTheSessionWithItsPropertiesInItsStore) {
  InterfacePtr<IPageHandler> handler = MakeHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(Children(), 1);
  auto* props = CastTo<IProp>(handler.Get());
  EXPECT_EQ(props->Get(Value("protection")), Value("public"));
  Recorder all;
  CastTo<IObsProp>(handler.Get())->AddListener(&all);
  props->Set(Value("protection"), Value("public"));  // no change, no notice
  props->Set(Value("x"), Value("1"));
  props->Set(Value("missing"), Value());  // removing nothing, no notice
  EXPECT_EQ(all.seen, std::vector<std::string>{"x=1"});
  CastTo<IObsProp>(handler.Get())->RemoveListener(&all);
  DestroyObject(handler.Get());
  EXPECT_EQ(Children(), 0);
}

TEST_F(PageHandlerTest, AConnectionClosedWhileTheSessionLoadsTakesTheHandlerDown) {
  FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHttpResponse> request = Request(&fake, -1);
  InterfacePtr<IPageHandler> handler = MakeHandler();
  handler->HandleRequest(request);
  auto* link = fake->User();
  ASSERT_NE(link, nullptr);
  link->OnClosed(0);
  EXPECT_EQ(Children(), 0);
  Drain();
  Drain();
  // The first step never ran: nothing was asked of the connection.
  EXPECT_EQ(fake->Joined().find("reply"), std::string::npos) << fake->Joined();
  EXPECT_EQ(fake->Joined().find("continue"), std::string::npos) << fake->Joined();
}

TEST_F(PageHandlerTest, ABodyOverTheLimitIsRefusedWithoutTheTemplate) {
  FakeRequestSocket* fake = nullptr;
  InterfacePtr<IHttpResponse> request = Request(&fake, 5000);
  InterfacePtr<IPageHandler> handler = MakeHandler();
  handler->HandleRequest(std::move(request));
  for (int turns = 0; turns < 50 && Children() > 0; ++turns) Drain();
  EXPECT_EQ(Children(), 0);
  EXPECT_NE(fake->Joined().find("reply:413"), std::string::npos) << fake->Joined();
}

}  // namespace
}  // namespace bh::test
