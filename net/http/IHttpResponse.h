#pragma once
// What a request handler holds for one request instead of the server
// connection: a copy of the request head and the client address, the
// request body collected up to a limit, the reports of a refused body or an
// early close, and the connection itself for sending the reply or taking
// the raw connection over. So although it is named after the reply, it is
// the whole exchange: handlers hold it as "the request".
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/address/PackedAddress.h"

namespace bh {

struct HttpRequestHead;
struct IHTTPRequestSocket;

// Told why the exchange ended early: a body over the limit
// (neterr::kHttpRequestBodyOverflow) or the connection's close code
// (neterr::kHttpSessionInterrupted standing in for 0).
using HttpErrorHandler = std::function<void(NetErrorCode code)>;
// Given the complete request body.
using HttpBodyHandler = std::function<void(std::string body)>;

struct IHttpResponse : IObj {
  static constexpr InterfaceId kId = 0xD2C3FBCBu;

  // Ends the exchange: nothing is reported any more, a reply being written
  // is finished (or abandoned when incomplete) and the connection goes.
  virtual void Close() = 0;
  virtual void SetErrorHandler(HttpErrorHandler handler) = 0;
  // Reads the body, up to `maximum` bytes, and hands it to `handler`; a
  // body already complete is handed over from a posted task, never inside
  // this call. A body over the maximum is answered with 413 and reported to
  // the error handler. An empty handler pauses reading again. Once the link
  // to the connection has ended, only a body already complete can come.
  virtual void WaitForBody(uint64_t maximum, HttpBodyHandler handler) = 0;
  virtual const HttpRequestHead& GetRequest() = 0;
  // The connection while linked (no reference is added), else null.
  virtual IHTTPRequestSocket* GetConnection() = 0;
  // The body collected so far; leaves it empty.
  virtual std::string TakeBody() = 0;
  virtual bool IsBodyComplete() = 0;
  // Takes the connection out for the caller, who owns it from then on
  // (protocol upgrades); the handlers are dropped.
  virtual InterfacePtr<IHTTPRequestSocket> Detach() = 0;
  // The client's address as the connection reported it at the start.
  virtual const PackedAddress& GetClientAddress() = 0;

 protected:
  ~IHttpResponse() = default;
};

// Main thread. Makes the response object of one request and installs it as
// the connection's user, with reading paused until WaitForBody. Null when
// `connection` is null.
InterfacePtr<IHttpResponse> CreateHttpResponse(const HttpRequestHead& request,
                                               InterfacePtr<IHTTPRequestSocket> connection);

}  // namespace bh
