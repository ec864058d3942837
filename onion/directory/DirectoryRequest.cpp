#include "onion/directory/DirectoryRequest.h"

#include <memory>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "net/http/client/HttpClientPaths.h"
#include "net/http/client/RequestHead.h"
#include "net/socket/TcpSocket.h"
#include "net/stream/BufferedStreamAdapter.h"
#include "onion/OnionErrors.h"

namespace bh {

namespace {

constexpr std::string_view kAcceptLine = "\r\nAccept-Encoding: default, gzip, identity\r\n";

// One request's state, shared by its callbacks and its cancel handle.
struct RequestState {
  DirectoryHeadCheck checkHead;
  DirectoryReplyDone done;
  DirectoryRequestHooks hooks;
  std::function<void()> step;  // the connection attempt, then the request
  ReplyLimit limit;
  bool finished = false;

  void Finish(std::string body, NetErrorCode code) {
    if (finished) return;
    finished = true;
    DirectoryReplyDone callback = std::move(done);
    if (callback) callback(std::move(body), code);
  }
  void CancelStep() {
    std::function<void()> cancel = std::move(step);
    step = nullptr;
    if (cancel) cancel();
  }
};

}  // namespace

ConsensusRequest ConsensusRequestText(const PackedAddress& server, std::string_view consensusHash,
                                      uint32_t lastBadDiff2, uint32_t nowMs) {
  ConsensusRequest request;
  request.text = "GET /tor/status-vote/current/consensus-microdesc.z HTTP/1.0\r\nHost: " + FormatEndpoint(server);
  request.text += kAcceptLine;
  const bool quiet = lastBadDiff2 != 0 && static_cast<uint32_t>(nowMs - lastBadDiff2) <= kBadDiffQuietMs;
  if (!consensusHash.empty() && !quiet) {
    request.hashSent = std::string(consensusHash);
    request.text += "X-Or-Diff-From-Consensus: " + HexEncode(consensusHash) + "\r\n";
  }
  request.text += "\r\n";
  return request;
}

std::string MicrodescRequestText(const PackedAddress& server, const std::vector<std::string>& digests) {
  std::string text = "GET /tor/micro/d/";
  for (size_t i = 0; i < digests.size(); ++i) {
    if (i != 0) text += '-';
    std::string b64 = Base64Encode(digests[i]);
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    text += b64;
  }
  return text + ".z HTTP/1.0\r\nHost: " + FormatEndpoint(server) + std::string(kAcceptLine) + "\r\n";
}

std::string CertsRequestText(const PackedAddress& server) {
  return "GET /tor/keys/all.z HTTP/1.0\r\nHost: " + FormatEndpoint(server) + std::string(kAcceptLine) + "\r\n";
}

std::function<void()> StartDirectoryRequest(const PackedAddress& server, std::string requestText,
                                            DirectoryHeadCheck checkHead, DirectoryReplyDone done,
                                            DirectoryRequestHooks hooks) {
  auto state = std::make_shared<RequestState>();
  state->hooks = std::move(hooks);
  state->checkHead = std::move(checkHead);
  state->done = std::move(done);
  std::weak_ptr<RequestState> handle = state;
  state->step = TcpConnect(PackedAddress(), server, [state, text = std::move(requestText)](
                                                        InterfacePtr<IBufferedSocket> connection, NetErrorCode code) {
    state->step = nullptr;
    if (state->hooks.connected) state->hooks.connected();
    if (state->finished) return;
    if (code != 0) {
      state->Finish({}, code);
      return;
    }
    std::weak_ptr<RequestState> weak = state;
    HttpExchangeCallables callables;
    callables.uploadProgress = [](uint64_t) {};
    callables.requestSent = [] {};
    callables.responseHead = [weak](ResponseHead head) {
      auto s = weak.lock();
      if (!s || s->finished) return;
      if (const NetErrorCode failure = s->checkHead(head.status); failure != 0) {
        s->CancelStep();
        s->Finish({}, failure);
      }
    };
    callables.bodyData = [weak](std::string bytes, uint64_t remaining) -> std::string {
      auto s = weak.lock();
      if (!s || s->finished) return {};
      if (s->limit.Accept(bytes.size(), remaining)) {
        if (s->hooks.bodyBytes) s->hooks.bodyBytes(bytes.size());
        return bytes;
      }
      s->CancelStep();
      s->Finish({}, onionerr::kResponseOverflow);
      return {};
    };
    // The completion holds the request's state until the exchange ends or
    // is cancelled; the other callbacks only look it up.
    callables.completion = [state](PropertyMap, std::string body, NetErrorCode error) {
      state->step = nullptr;
      state->Finish(std::move(body), error);
    };
    state->step = StartHttpRequestOnStream(WrapObject(std::move(connection)), kRawRequestMethod, text, std::string(),
                                           PropertyMap(), std::string(), kDirectoryRequestTimeoutSeconds,
                                           std::move(callables));
  });
  return [handle] {
    if (auto s = handle.lock()) {
      s->finished = true;
      s->done = nullptr;
      s->CancelStep();
    }
  };
}

}  // namespace bh
