#pragma once
// One request and its response on one connection. The connection path makes
// it when the stream is connected, puts a codec on the stream and attaches
// the exchange, which becomes the codec's user: it hands over its request
// head once, feeds the body (held back for a while when the request expects
// "100 Continue"), receives the response head, body and end, and finishes
// with exactly one call of its completion. Every request carries
// "Connection: Close": client connections are never reused.
//
// Main thread only. Attach makes the exchange hold itself until it finishes
// or is aborted; its callables may abort it from inside.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectImpl.h"
#include "core/object/PropertyMap.h"
#include "net/NetError.h"
#include "net/http/client/HttpClientCodec.h"

namespace bh {

using UploadProgressCallable = std::function<void(uint64_t remaining)>;
using RequestSentCallable = std::function<void()>;
using ResponseHeadCallable = std::function<void(ResponseHead head)>;
using BodyDataCallable = std::function<std::string(std::string bytes, uint64_t remaining)>;
using HttpCompletion = std::function<void(PropertyMap trailers, std::string body, NetErrorCode code)>;

class HttpClientExchange : public ObjectImpl<ObjectImplRoot, IHTTPClientSocketUser> {
 public:
  // The new exchange, held by the returned reference (count 1).
  static InterfacePtr<IObj> Create(HttpClientExchange** exchange, std::string method, std::string target,
                                   std::string hostValue, std::string body, PropertyMap headers,
                                   UploadProgressCallable uploadProgress, RequestSentCallable requestSent,
                                   ResponseHeadCallable responseHead, BodyDataCallable bodyData,
                                   HttpCompletion completion);

  void* Cast(InterfaceId id) override;

  // Becomes the codec's user (closing the chain of an earlier codec) and
  // starts writing; the exchange now holds itself.
  void Attach(InterfacePtr<IHTTPClientSocket> codec);
  // Teardown without completion: the hold timer and the callables go, the
  // codec chain is closed, and the exchange's hold on itself is dropped.
  void Abort();

  // IHTTPClientSocketUser
  void OnClosed(NetErrorCode code) override;
  void OnData(std::string&& bytes) override;
  void SendBody() override;
  uint32_t PendingBytes() override;
  RequestHead TakeRequestHead() override;
  void OnResponseHead(ResponseHead head) override;
  void OnResponseEnd(PropertyMap trailers) override;

 protected:
  HttpClientExchange() = default;
  ~HttpClientExchange();

 private:
  void Finish(NetErrorCode code);
  void ReleaseHold();
  void CloseChain();
  IObj* Self() { return ObjectImplRoot::Identity(); }

  std::string collectedBody_;
  bool finalHeadSeen_ = false;
  bool responseComplete_ = false;
  bool interim_ = false;
  int64_t responseLeft_ = -1;
  PropertyMap trailers_;
  std::function<void()> holdTimer_;
  bool headTaken_ = false;
  bool requestDone_ = false;
  std::string method_;
  std::string target_;
  std::string hostValue_;
  std::string body_;
  PropertyMap headers_;
  InterfacePtr<IHTTPClientSocket> codec_;
  UploadProgressCallable uploadProgress_;
  RequestSentCallable requestSent_;
  ResponseHeadCallable responseHead_;
  BodyDataCallable bodyData_;
  HttpCompletion completion_;
  InterfacePtr<IObj> selfRef_;
};

}  // namespace bh
