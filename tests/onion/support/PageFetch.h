#pragma once
// One HTTP GET over a stream the test opened (through tor or straight to an
// onion service), as the live onion tests fetch their pages: the status,
// the body and the outcome, and a call when the exchange has ended.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/object/PropertyMap.h"
#include "net/NetError.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/http/client/ResponseHead.h"
#include "net/socket/IStrmSocket.h"

namespace bh::test {

class PageFetch {
 public:
  uint32_t status = 0;
  std::string body;
  NetErrorCode code = ~0u;

  // Main thread: starts the request; `done` runs once it completes.
  void Start(InterfacePtr<IStrmSocket> stream, const std::string& path, const std::string& host,
             std::function<void()> done) {
    HttpExchangeCallables callables;
    callables.uploadProgress = [](uint64_t) {};
    callables.requestSent = [] {};
    callables.responseHead = [this](ResponseHead head) { status = head.status; };
    callables.bodyData = [](std::string bytes, uint64_t) { return bytes; };
    callables.completion = [this, done = std::move(done)](PropertyMap, std::string got, NetErrorCode result) {
      pending_ = nullptr;
      body = std::move(got);
      code = result;
      if (done) done();
    };
    pending_ = StartHttpRequestOnStream(std::move(stream), "GET", path, host, PropertyMap(), std::string(), 60,
                                        std::move(callables));
  }
  ~PageFetch() {
    if (auto cancel = std::exchange(pending_, nullptr)) cancel();
  }

 private:
  std::function<void()> pending_;
};

}  // namespace bh::test
