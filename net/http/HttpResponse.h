#pragma once
// The response object of one request (IHttpResponse), a tree object of the
// object model: it answers the property, owner, message and set-up
// interfaces like every such object, and a member of it is the
// connection's user, so that the body and the close notice come to it.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHttpResponse.h"

namespace bh {

class HttpResponse : public ObjectImpl<PropertyObjectBase, IHttpResponse> {
 public:
  // The body limit until WaitForBody sets another.
  static constexpr uint64_t kDefaultMaxBody = 0x20000;
  // The body of the 413 answer.
  static constexpr const char* kOverflowBody = "413 request overflow\r\n";

  // IHttpResponse
  void Close() override;
  void SetErrorHandler(HttpErrorHandler handler) override;
  void WaitForBody(uint64_t maximum, HttpBodyHandler handler) override;
  const HttpRequestHead& GetRequest() override { return request_; }
  IHTTPRequestSocket* GetConnection() override { return link_.connection.Get(); }
  std::string TakeBody() override;
  bool IsBodyComplete() override { return bodyComplete_; }
  InterfacePtr<IHTTPRequestSocket> Detach() override;
  const PackedAddress& GetClientAddress() override { return clientAddress_; }

 protected:
  friend InterfacePtr<IHttpResponse> CreateHttpResponse(const HttpRequestHead&, InterfacePtr<IHTTPRequestSocket>);

  HttpResponse(const HttpRequestHead& request, const InterfacePtr<IHTTPRequestSocket>& connection);
  ~HttpResponse() override;

 private:
  // The connection's user. It lives inside the response, so its references
  // change nothing; the response ends the link before it goes.
  class ConnectionLink final : public IHTTPRequestSocketUser {
   public:
    explicit ConnectionLink(HttpResponse& owner) : owner_(owner) {}
    ~ConnectionLink();
    void* Cast(InterfaceId id) override;
    void AddRef() override {}
    void Release() override {}
    void OnClosed(NetErrorCode code) override { owner_.OnEarlyClose(code); }
    void OnReceived(std::string&& bytes) override { owner_.OnBodyData(std::move(bytes)); }
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 0; }
    void OnEnd(HttpTrailers&& trailers) override { owner_.OnBodyEnd(std::move(trailers)); }

    InterfacePtr<IHTTPRequestSocket> connection;

   private:
    HttpResponse& owner_;
  };

  void OnEarlyClose(NetErrorCode code);
  void OnBodyData(std::string&& bytes);
  void OnBodyEnd(HttpTrailers&& trailers);

  // Sends the 413 answer on the connection.
  void SendOverflowReply();
  // Ends the link to the connection, letting a reply that is complete leave
  // first (see the .cpp).
  void EndConnectionLink();
  void SetReadSuspended(bool suspended);
  void CancelPendingTask();
  // Posts `task` to the main loop, keeping its cancel handle.
  void PostPending(std::function<void()> task);
  // Takes the error handler out, closes, and calls it with `code`.
  void ReportAndClose(NetErrorCode code);
  InterfacePtr<IObj> Hold() { return InterfacePtr<IObj>(Identity()); }
  // A trace line on standard output in debug mode.
  void Trace(const char* event, const std::string& extra = std::string());

  HttpRequestHead request_;
  std::string body_;
  bool bodyComplete_ = false;
  ConnectionLink link_;
  uint64_t maxBody_ = kDefaultMaxBody;
  HttpErrorHandler errorHandler_;
  HttpBodyHandler bodyHandler_;
  std::function<void()> pendingTask_;
  PackedAddress clientAddress_;
};

}  // namespace bh
