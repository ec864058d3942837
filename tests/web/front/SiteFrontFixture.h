#pragma once
// A site front below a stand-in sites service, over a configuration folder
// made by the test, on the process's main loop with a manual clock.
// Requests come through a connection of the test's own that records the
// reply and reports the exchange's figures when it ends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/time/Clock.h"
#include "files/whole/FileReadCache.h"
#include "base/text/BaseEncoding.h"
#include "net/address/PackedAddress.h"
#include "net/tls/CertificateAndKey.h"
#include "net/tls/TlsContext.h"
#include "net/http/HttpHeadScanner.h"
#include "net/http/HttpRequestHead.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/net/http/FakeRequestSocket.h"
#include "web/front/FrontKeys.h"
#include "web/front/SiteFront.h"

namespace bh::test {

// The application object: keeps the event log's lines.
class RecordingApp : public ObjectImpl<ContainerObjectBase, IEventLog> {
 public:
  void Log(uint32_t level, TextFunction text) override {
    lines.push_back(std::to_string(level) + " " + text());
  }
  void AddListener(IEventLogListener*) override {}
  uint32_t RemoveListener(IEventLogListener*) override { return 0; }
  std::vector<std::string> GetLines() override { return lines; }
  uint32_t GetMaxLines() override { return 0; }
  uint32_t GetLevel() override { return 1; }
  uint32_t GetLogId() override { return 0; }
  uint32_t Clear() override { return static_cast<uint32_t>(std::exchange(lines, {}).size()); }
  std::vector<std::string> lines;
};

// A request connection that also keeps the forwarded address, answers the
// exchange's figures, and runs its close handler when the exchange ends.
class SiteTestConnection : public FakeRequestSocket {
 public:
  static InterfacePtr<IHTTPRequestSocket> Make(SiteTestConnection** raw, bool tls = false) {
    auto* made = new RefCounted<SiteTestConnection>();
    made->tls = tls;
    *raw = made;
    return InterfacePtr<IHTTPRequestSocket>(static_cast<IHTTPRequestSocket*>(made));
  }
  PackedAddress GetRemoteAddress() override {
    return forwarded.empty() ? PackAddress(std::string("\xc0\x00\x02\x09", 4), 5555) : forwarded;
  }
  void SetForwardedAddress(const PackedAddress& address) override {
    forwarded = address;
    forwardedCalls++;
  }
  HttpCloseHandler SetCloseHandler(HttpCloseHandler handler) override { return std::exchange(closeHandler, std::move(handler)); }
  void SendReply(HttpReplyHead head, std::string body) override {
    status = head.status;
    bytes = body.size();
    FakeRequestSocket::SendReply(std::move(head), std::move(body));
  }
  void FinishReply() override {
    FakeRequestSocket::FinishReply();
    End();
  }
  void Close() override {
    FakeRequestSocket::Close();
    End();
  }
  void End() {
    if (auto handler = std::exchange(closeHandler, nullptr)) handler(this);
  }
  Value Get(const Value& key) override {
    if (key == Value(httpprop::kReplyStatus)) return Value(status);
    if (key == Value(httpprop::kBytesSent)) return Value(static_cast<uint64_t>(bytes));
    if (key == Value(front::kIsSsl)) return Value::Bool(tls);
    return Value();
  }

  PackedAddress forwarded;
  int forwardedCalls = 0;
  HttpCloseHandler closeHandler;
  uint32_t status = 0;
  size_t bytes = 0;
  bool tls = false;
};

// A fresh self-signed certificate for `host` and its key, as PEM texts.
inline std::string PemBlock(const char* label, const std::string& der) {
  const std::string base64 = Base64Encode(der);
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  return pem + "-----END " + label + "-----\n";
}
inline bool SelfSignedPem(const std::string& host, std::string& pem, std::string& key) {
  const CertificateAndKey made = MakeSelfSignedCertificate("XX", "Test", host, 7);
  if (made.certificates.empty() || made.privateKey.empty()) return false;
  pem = PemBlock("CERTIFICATE", made.certificates.front());
  key = PemBlock("RSA PRIVATE KEY", made.privateKey);
  return true;
}

inline PropertyMap Map(std::initializer_list<std::pair<const char*, const char*>> entries) {
  PropertyMap map;
  for (const auto& [key, value] : entries) map.Set(Value(key), Value(value));
  return map;
}

class SiteFrontTest : public ProcessLoopTest {
 protected:
  static constexpr const char* kHost = "example.test";

  SiteFrontTest() {
    SetFileReadCaching(false);
    app = new RefCounted<RecordingApp>();
    appRef = InterfacePtr<IObj>(app->Identity());
    SetAppObject(appRef.Get());
    service = ContainerObject::Create(PropertyMap(), ConstructionStack());
    folder.MakeFolder("0_settings");
    folder.MakeFolder(kHost);
    folder.MakeFolder(std::string(kHost) + "/0_site");
    folder.MakeFolder(std::string(kHost) + "/0_site/settings");
    folder.MakeFolder(std::string(kHost) + "/0_site/https");
  }
  ~SiteFrontTest() override {
    if (site) DestroyObject(site.Get());
    site = nullptr;
    front = nullptr;
    if (service) DestroyObject(service.Get());
    SetAppObject(nullptr);
    appRef = nullptr;
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
  }

  void SiteFile(const std::string& name, const std::string& text) {
    folder.Write(std::string(kHost) + "/0_site/settings/" + name, text);
  }
  void ServiceSetting(uint32_t key, Value value) { CastTo<IProp>(service.Get())->Set(Value(key), std::move(value)); }

  // Makes the site front below the service (not yet running).
  void MakeSite() {
    site = CreateObject(*ServiceRegistry::GetFactory(service::kSites),
                        MakePropertyMap(Value(front::kType), Value(front::kTypeSite), Value(HashName("name")),
                                        Value(kHost), Value(front::kPath), Value(StringList(folder.Path({kHost})))),
                        ConstructionStack{service});
    ASSERT_TRUE(site);
    front = static_cast<SiteFront*>(CastTo<IHTTPServerSocketUser>(site.Get()));
  }
  // Starts the site and runs the loop until its first reload has finished.
  void StartSite() {
    if (!site) MakeSite();
    Prop(front::kRunning, Value::Bool(true));
    ASSERT_TRUE(Drive([this] { return front->IsReady(); }));
  }
  Value Prop(uint32_t key) { return CastTo<IProp>(site.Get())->Get(Value(key)); }
  void Prop(uint32_t key, Value value) { CastTo<IProp>(site.Get())->Set(Value(key), std::move(value)); }

  // One request through the site's entry; answers the connection.
  SiteTestConnection* Request(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {},
                              bool tls = false) {
    std::string text = "GET " + target + " HTTP/1.1\r\nHost: " + kHost + ":8080\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    HttpRequestHead head = ParseHead(text);
    head.host = std::string(kHost) + ":8080";
    SiteTestConnection* raw = nullptr;
    InterfacePtr<IHTTPRequestSocket> connection = SiteTestConnection::Make(&raw, tls);
    connections.push_back(connection);
    front->HandleRequest(std::move(head), connection);
    // The router answers from the main loop.
    if (front->IsReady()) {
      EXPECT_TRUE(Drive([raw] { return raw->status != 0; })) << target;
    }
    return raw;
  }
  static HttpRequestHead ParseHead(const std::string& text) {
    HttpHeadScanner scanner;
    HttpRequestHead head;
    EXPECT_EQ(scanner.Scan(text), HttpHeadScanner::Result::Done) << text;
    EXPECT_FALSE(ParseRequestHead(std::string_view(text).substr(scanner.HeadBegin(), scanner.HeadLength()), head))
        << text;
    return head;
  }

  // Runs the loop until `done` holds, moving the clock 100 ms every 20
  // turns, for at most `limitSeconds` of clock time.
  bool Drive(const std::function<bool()>& done, uint64_t limitSeconds = 60) {
    return DriveManualClock(*clock, done, limitSeconds, 20, 100'000'000);
  }

  ScopedManualClock clock;
  TempFolder folder;
  RecordingApp* app = nullptr;
  InterfacePtr<IObj> appRef;
  InterfacePtr<IObj> service;
  InterfacePtr<IObj> site;
  SiteFront* front = nullptr;
  std::vector<InterfacePtr<IHTTPRequestSocket>> connections;
};

}  // namespace bh::test
