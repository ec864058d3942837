#include "onion/client/HsDescriptorFetch.h"

#include <memory>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "core/object/PropertyMap.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/http/client/ResponseHead.h"
#include "onion/OnionErrors.h"

namespace bh {

std::string DescriptorPath(const std::string& blindedKey) { return "/tor/hs/3/" + Base64Encode(blindedKey); }

namespace {
struct FetchState {
  DescriptorFetchDone done;
  std::function<void()> step;
  uint64_t received = 0;
  void Finish(std::string body, NetErrorCode code) {
    if (auto cancel = std::exchange(step, nullptr)) cancel();
    if (auto callback = std::exchange(done, nullptr)) callback(std::move(body), code);
  }
};
}  // namespace

std::function<void()> RequestDescriptor(InterfacePtr<IStrmSocket> stream, const std::string& blindedKey,
                                        DescriptorFetchDone done) {
  auto state = std::make_shared<FetchState>();
  state->done = std::move(done);
  std::weak_ptr<FetchState> weak = state;
  HttpExchangeCallables callables;
  callables.uploadProgress = [](uint64_t) {};
  callables.requestSent = [] {};
  callables.responseHead = [weak](ResponseHead head) {
    auto s = weak.lock();
    if (s && head.status != 200) s->Finish({}, head.status != 0 ? head.status : onionerr::kBadResponse);
  };
  callables.bodyData = [weak](std::string bytes, uint64_t remaining) -> std::string {
    auto s = weak.lock();
    if (!s || !s->done) return {};
    s->received += bytes.size();
    if (s->received + remaining < kDescriptorBodyLimit) return bytes;
    s->Finish({}, onionerr::kResponseOverflow);
    return {};
  };
  callables.completion = [state](PropertyMap, std::string body, NetErrorCode code) {
    state->step = nullptr;
    state->Finish(std::move(body), code);
  };
  PropertyMap headers;
  headers.Set(Value("User-Agent"), Value(std::string(kDescriptorUserAgent)));
  state->step = StartHttpRequestOnStream(std::move(stream), "GET", DescriptorPath(blindedKey), std::string(),
                                         std::move(headers), std::string(), kDescriptorFetchTimeoutSeconds,
                                         std::move(callables));
  return [weak] {
    if (auto s = weak.lock()) {
      s->done = nullptr;
      if (auto cancel = std::exchange(s->step, nullptr)) cancel();
    }
  };
}

}  // namespace bh
