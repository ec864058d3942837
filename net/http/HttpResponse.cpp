#include "net/http/HttpResponse.h"

#include <cassert>
#include <cstdio>
#include <utility>

#include "base/misc/DebugMode.h"
#include "base/time/DateFormat.h"
#include "core/app/PostTask.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpReplyHead.h"

namespace bh {

InterfacePtr<IHttpResponse> CreateHttpResponse(const HttpRequestHead& request,
                                               InterfacePtr<IHTTPRequestSocket> connection) {
  assert(OnNetworkMainThread());
  if (!connection) return nullptr;
  auto* made = new RefCounted<HttpResponse>(request, connection);
  InterfacePtr<IHttpResponse> response(static_cast<IHttpResponse*>(made));
  // Set up like any tree object made on its own: no properties, no owner.
  ISetup* setup = CastTo<ISetup>(response.Get());
  const ConstructionStack stack;
  setup->Finish(setup->Setup(PropertyMap(), stack), stack);
  return response;
}

HttpResponse::HttpResponse(const HttpRequestHead& request, const InterfacePtr<IHTTPRequestSocket>& connection)
    : request_(request), link_(*this), clientAddress_(connection->GetRemoteAddress()) {
  link_.connection = connection;
  connection->SetUser(static_cast<IHTTPRequestSocketUser*>(&link_));
  // Nothing of the body is read until the handler asks for it.
  SetReadSuspended(true);
}

HttpResponse::~HttpResponse() {
  CancelPendingTask();
  EndConnectionLink();
}

HttpResponse::ConnectionLink::~ConnectionLink() {
  // The response ends the link first; this is the last guard.
  if (InterfacePtr<IHTTPRequestSocket> held = std::move(connection)) {
    held->SetUser(nullptr);
    held->Close();
  }
}

void* HttpResponse::ConnectionLink::Cast(InterfaceId id) {
  switch (id) {
    case IHTTPRequestSocketUser::kId:
      return static_cast<IHTTPRequestSocketUser*>(this);
    case IStrmSocketUser::kId:
      return static_cast<IStrmSocketUser*>(this);
    case ISocketUser::kId:
      return static_cast<ISocketUser*>(this);
    case IObj::kId:
      return static_cast<IObj*>(this);
    default:
      return nullptr;
  }
}

void HttpResponse::Close() {
  Trace("close() ");
  const InterfacePtr<IObj> hold = Hold();
  CancelPendingTask();
  // Taken out before they are destroyed: a handler's captures may run code
  // that comes back here.
  HttpErrorHandler errorHandler = std::move(errorHandler_);
  HttpBodyHandler bodyHandler = std::move(bodyHandler_);
  errorHandler_ = nullptr;
  bodyHandler_ = nullptr;
  EndConnectionLink();
}

void HttpResponse::SetErrorHandler(HttpErrorHandler handler) {
  HttpErrorHandler previous = std::exchange(errorHandler_, std::move(handler));
}

void HttpResponse::WaitForBody(uint64_t maximum, HttpBodyHandler handler) {
  assert(OnNetworkMainThread());
  HttpBodyHandler previous = std::exchange(bodyHandler_, std::move(handler));
  maxBody_ = maximum;
  Trace("wfb     ", "  " + std::to_string(uint32_t(body_.size())) + " " +
                         std::to_string(uint32_t(uint64_t(request_.contentLength))));

  const bool declaredTooLarge = request_.contentLength >= 0 && uint64_t(request_.contentLength) > maximum;
  if (body_.size() > maximum || declaredTooLarge) {
    Trace("wfbover ");
    SendOverflowReply();
    EndConnectionLink();
    // Reported from the loop, never inside the caller's call.
    PostPending([this] {
      pendingTask_ = nullptr;
      ReportAndClose(neterr::kHttpRequestBodyOverflow);
    });
    return;
  }
  if (!bodyHandler_) {
    SetReadSuspended(true);
    return;
  }
  SetReadSuspended(false);
  if (!bodyComplete_) {
    if (link_.connection) link_.connection->Send100Continue();
    return;
  }
  PostPending([this] {
    pendingTask_ = nullptr;
    if (!bodyHandler_) return;
    const InterfacePtr<IObj> hold = Hold();
    HttpBodyHandler handler = std::exchange(bodyHandler_, nullptr);
    handler(std::exchange(body_, std::string()));
  });
}

std::string HttpResponse::TakeBody() { return std::exchange(body_, std::string()); }

InterfacePtr<IHTTPRequestSocket> HttpResponse::Detach() {
  Trace("detach  ");
  SetReadSuspended(false);
  InterfacePtr<IHTTPRequestSocket> connection = std::move(link_.connection);
  if (connection && connection->GetUser() == static_cast<ISocketUser*>(&link_)) connection->SetUser(nullptr);
  CancelPendingTask();
  HttpErrorHandler errorHandler = std::exchange(errorHandler_, nullptr);
  HttpBodyHandler bodyHandler = std::exchange(bodyHandler_, nullptr);
  return connection;
}

void HttpResponse::OnEarlyClose(NetErrorCode code) {
  // The connection has ended and forgotten its user: let it go unclosed.
  InterfacePtr<IHTTPRequestSocket> gone = std::move(link_.connection);
  Trace("earlycls");
  ReportAndClose(code != 0 ? code : neterr::kHttpSessionInterrupted);
}

void HttpResponse::OnBodyData(std::string&& bytes) {
  // A limit of 4 GiB or more never refuses.
  if ((maxBody_ >> 32) != 0 || maxBody_ >= uint64_t(body_.size()) + bytes.size()) {
    if (body_.empty()) {
      body_ = std::move(bytes);
    } else {
      body_ += bytes;
    }
    return;
  }
  Trace("ondover ");
  SendOverflowReply();
  ReportAndClose(neterr::kHttpRequestBodyOverflow);
}

void HttpResponse::OnBodyEnd(HttpTrailers&& trailers) {
  HttpTrailers dropped = std::move(trailers);
  Trace("onreqcmp");
  if (link_.connection) SetReadSuspended(false);
  CancelPendingTask();
  bodyComplete_ = true;
  if (bodyHandler_) {
    const InterfacePtr<IObj> hold = Hold();
    HttpBodyHandler handler = std::exchange(bodyHandler_, nullptr);
    // A copy: the body stays available to TakeBody.
    handler(body_);
  }
}

void HttpResponse::SendOverflowReply() {
  if (!link_.connection) return;
  HttpReplyHead head;
  head.status = 413;
  head.version = 0;
  head.contentLength = -1;
  link_.connection->SendReply(std::move(head), kOverflowBody);
  link_.connection->EndReply(HttpTrailers());
}

void HttpResponse::EndConnectionLink() {
  InterfacePtr<IHTTPRequestSocket> connection = std::move(link_.connection);
  if (!connection) return;
  if (connection->GetUser() == static_cast<ISocketUser*>(&link_)) connection->SetUser(nullptr);
  // FinishReply, not a bare close: it closes at once when the exchange is
  // unfinished, but lets a complete reply (the 413 answer above all) leave
  // before the connection goes.
  connection->FinishReply();
}

void HttpResponse::SetReadSuspended(bool suspended) {
  if (!link_.connection) return;
  if (IProp* properties = CastTo<IProp>(link_.connection.Get())) {
    properties->Set(Value(httpprop::kReadSuspend), Value(int32_t(suspended ? 1 : 0)));
  }
}

void HttpResponse::CancelPendingTask() {
  if (std::function<void()> cancel = std::exchange(pendingTask_, nullptr)) cancel();
}

void HttpResponse::PostPending(std::function<void()> task) {
  CancelPendingTask();
  // The task runs only while the response lives: the destructor cancels it.
  pendingTask_ = PostCancellableTask(GetNetworkTaskQueue(), std::move(task));
}

void HttpResponse::ReportAndClose(NetErrorCode code) {
  const InterfacePtr<IObj> hold = Hold();
  HttpErrorHandler handler = std::exchange(errorHandler_, nullptr);
  Close();
  if (handler) handler(code);
}

void HttpResponse::Trace(const char* event, const std::string& extra) {
  if (!IsDebugMode()) return;
  const std::string time =
      FormatTimeOfDay(UnixTimeNow(), Seconds::Show, LeadingZero::Keep, Minutes::Show, HourClock::Force24);
  std::printf("%s %s %s %s %s%s%s\n", time.c_str(), event, FormatEndpoint(clientAddress_).c_str(),
              request_.method.c_str(), request_.host.c_str(), request_.path.c_str(), extra.c_str());
}

}  // namespace bh
