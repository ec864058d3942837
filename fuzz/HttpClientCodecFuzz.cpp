// Whole responses as a server sends them, cut into pieces: heads, chunked
// bodies with trailers, compressed bodies. The first byte sets where the
// bytes are cut.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectImpl.h"
#include "fuzz/FuzzStream.h"
#include "net/http/client/HttpClientCodec.h"
#include "net/socket/IStrmSocket.h"

namespace {

class Sink : public bh::ObjectImpl<bh::ObjectImplRoot, bh::IHTTPClientSocketUser> {
 public:
  void* Cast(bh::InterfaceId id) override {
    if (id == bh::ISocketUser::kId || id == bh::IObj::kId) return static_cast<bh::IHTTPClientSocketUser*>(this);
    return ObjectImpl::Cast(id);
  }
  void OnClosed(bh::NetErrorCode) override { closed = true; }
  void OnData(std::string&& bytes) override { decoded += bytes.size(); }
  void SendBody() override {}
  uint32_t PendingBytes() override { return 0; }
  bh::RequestHead TakeRequestHead() override { return {}; }
  void OnResponseHead(bh::ResponseHead) override {}
  void OnResponseEnd(bh::PropertyMap) override {}
  bool closed = false;
  uint64_t decoded = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto* stream = new bh::RefCounted<bh::FuzzStream>();
  bh::InterfacePtr<bh::IStrmSocket> below(static_cast<bh::IStrmSocket*>(stream));
  bh::RefCounted<Sink> sink;
  sink.AddRef();
  constexpr uint64_t kLimit = 1 << 20;
  bh::InterfacePtr<bh::IHTTPClientSocket> codec = bh::CreateHttpClientCodec(below, kLimit);
  codec->SetUser(static_cast<bh::IHTTPClientSocketUser*>(&sink));
  for (size_t at = 0; at < input.size() && stream->user_ != nullptr; at += step) {
    stream->user_->OnReceived(input.substr(at, step));
  }
  if (stream->user_ != nullptr) stream->user_->OnClosed(0);
  // Decoded output never runs past the limit by more than one step.
  if (sink.decoded > kLimit + bh::HttpClientCodec::kInflateStep) std::abort();
  codec->SetUser(nullptr);
  codec->Close();
  return 0;
}
