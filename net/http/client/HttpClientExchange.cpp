#include "net/http/client/HttpClientExchange.h"

#include <cassert>

#include "base/text/TextCutting.h"
#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/http/client/HttpClientSettings.h"

namespace bh {

InterfacePtr<IObj> HttpClientExchange::Create(HttpClientExchange** exchange, std::string method, std::string target,
                                              std::string hostValue, std::string body, PropertyMap headers,
                                              UploadProgressCallable uploadProgress, RequestSentCallable requestSent,
                                              ResponseHeadCallable responseHead, BodyDataCallable bodyData,
                                              HttpCompletion completion) {
  assert(OnNetworkMainThread());
  auto* made = new RefCounted<HttpClientExchange>();
  InterfacePtr<IObj> result(static_cast<IObj*>(static_cast<IHTTPClientSocketUser*>(made)));
  made->method_ = std::move(method);
  made->target_ = std::move(target);
  made->hostValue_ = std::move(hostValue);
  made->body_ = std::move(body);
  made->headers_ = std::move(headers);
  made->headers_.Set(Value("Connection"), Value("Close"));
  made->uploadProgress_ = std::move(uploadProgress);
  made->requestSent_ = std::move(requestSent);
  made->responseHead_ = std::move(responseHead);
  made->bodyData_ = std::move(bodyData);
  made->completion_ = std::move(completion);
  if (exchange) *exchange = made;
  return result;
}

HttpClientExchange::~HttpClientExchange() {
  if (holdTimer_) holdTimer_();
  holdTimer_ = nullptr;
  CloseChain();
}

void* HttpClientExchange::Cast(InterfaceId id) {
  if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IHTTPClientSocketUser*>(this);
  return ObjectImpl::Cast(id);
}

void HttpClientExchange::CloseChain() {
  if (!codec_) return;
  InterfacePtr<IHTTPClientSocket> codec = std::move(codec_);
  codec_ = nullptr;
  codec->SetUser(nullptr);
  codec->Close();
}

void HttpClientExchange::Attach(InterfacePtr<IHTTPClientSocket> codec) {
  assert(OnNetworkMainThread());
  if (selfRef_.Get() != Self()) selfRef_ = InterfacePtr<IObj>(Self());
  CloseChain();
  codec_ = std::move(codec);
  if (!codec_) return;
  codec_->SetUser(static_cast<IHTTPClientSocketUser*>(this));
  codec_->RequestWritable();
}

void HttpClientExchange::Abort() {
  if (holdTimer_) {
    std::function<void()> cancel = std::move(holdTimer_);
    holdTimer_ = nullptr;
    cancel();
  }
  responseHead_ = nullptr;
  bodyData_ = nullptr;
  completion_ = nullptr;
  CloseChain();
  InterfacePtr<IObj> self = std::move(selfRef_);
  selfRef_ = nullptr;
}

void HttpClientExchange::ReleaseHold() {
  if (!holdTimer_) return;
  std::function<void()> cancel = std::move(holdTimer_);
  holdTimer_ = nullptr;
  cancel();
  if (codec_) codec_->RequestWritable();
}

void HttpClientExchange::OnClosed(NetErrorCode code) {
  codec_ = nullptr;
  Finish(code);
}

uint32_t HttpClientExchange::PendingBytes() {
  return holdTimer_ ? 0 : static_cast<uint32_t>(std::min<size_t>(body_.size(), UINT32_MAX));
}

RequestHead HttpClientExchange::TakeRequestHead() {
  if (!headTaken_) {
    headTaken_ = true;
    const Value& expect = headers_.GetByName("Expect");
    const uint32_t wait =
        expect.Type() == ValueType::String && EqualsNoCase(std::string_view(expect.GetString()), "100-continue")
            ? g_httpClientExpectWaitMs
            : g_httpClientBodyHoldMs;
    if (wait != 0) {
      HttpClientExchange* self = this;
      holdTimer_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t{wait} * 1'000'000ull, [self] {
        self->holdTimer_ = nullptr;
        if (self->codec_) self->codec_->RequestWritable();
      });
    }
    RequestHead head;
    head.method = method_;
    head.target = target_;
    head.hostValue = hostValue_;
    head.version = 110;
    head.headers = std::move(headers_);
    headers_.clear();
    head.contentLength = body_.size();
    return head;
  }
  InterfacePtr<IObj> hold(Self());
  if (responseComplete_) {
    requestDone_ = true;
    Finish(0);
  } else if (!requestDone_) {
    if (requestSent_) requestSent_();
    requestDone_ = true;
    if (responseComplete_) Finish(0);
  }
  return RequestHead();
}

void HttpClientExchange::SendBody() {
  if (holdTimer_ || body_.empty() || !codec_) return;
  const size_t before = body_.size();
  body_ = codec_->Send(std::move(body_));
  if (body_.size() < before && uploadProgress_) uploadProgress_(body_.size());
}

void HttpClientExchange::OnResponseHead(ResponseHead head) {
  if (finalHeadSeen_) {
    Finish(neterr::kHttpUnexpectedResponse);
    return;
  }
  InterfacePtr<IObj> hold(Self());
  ReleaseHold();
  // Interim replies (RFC 9110 section 15.2) other than 101 say nothing
  // about the final one: 103 and the like are skipped just as 100 is.
  if (head.status >= 100 && head.status <= 199 && head.status != 101) {
    if (head.contentLength != 0) {
      Finish(neterr::kHttpUnexpectedResponse);
      return;
    }
    interim_ = true;
    return;
  }
  finalHeadSeen_ = true;
  responseLeft_ = head.contentLength;
  if (head.status >= 400) {
    body_.clear();
    headTaken_ = true;
    requestDone_ = true;
  }
  if (responseHead_) {
    ResponseHeadCallable callable = std::move(responseHead_);
    responseHead_ = nullptr;
    callable(std::move(head));
  }
}

void HttpClientExchange::OnData(std::string&& bytes) {
  if (responseLeft_ != -1) responseLeft_ -= static_cast<int64_t>(bytes.size());
  if (!bodyData_) return;
  InterfacePtr<IObj> hold(Self());
  BodyDataCallable callable = std::move(bodyData_);
  bodyData_ = nullptr;
  std::string kept = callable(std::move(bytes), static_cast<uint64_t>(responseLeft_));
  if (!selfRef_) return;
  bodyData_ = std::move(callable);
  collectedBody_ += kept;
}

void HttpClientExchange::OnResponseEnd(PropertyMap trailers) {
  if (interim_) {
    interim_ = false;
    return;
  }
  responseComplete_ = true;
  trailers_ = std::move(trailers);
  if (requestDone_) Finish(0);
}

void HttpClientExchange::Finish(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  if (code == 0 && !(requestDone_ && responseComplete_)) code = neterr::kHttpSessionInterrupted;
  HttpCompletion completion = std::move(completion_);
  completion_ = nullptr;
  std::string body = std::move(collectedBody_);
  collectedBody_.clear();
  PropertyMap trailers = std::move(trailers_);
  if (completion) completion(std::move(trailers), std::move(body), code);
  Abort();
}

}  // namespace bh
