#pragma once
// The HTTP/1.x client protocol as a stream layer. It sits on a connected
// stream (a socket, a TLS session or a caller's stream) and is itself a
// stream for its user, the exchange: downwards it writes request heads and
// bodies, upwards it delivers response heads, decoded body bytes and the end
// of each response with its trailers. It knows "Content-Length", "chunked"
// with trailers, bodies that end with the connection, and the codings gzip,
// deflate and identity. It knows nothing of URLs, redirects or time-outs.
//
// Main thread only. The codec holds one counted reference to the layer
// below and a plain pointer to its user, which detaches itself (SetUser
// with null, or Close) before it goes away. While it calls its user it holds
// a reference to itself, so a user that closes everything from inside a
// callback cannot free it midway.
#include <cstdint>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/http/client/RequestHead.h"
#include "net/http/client/ResponseHead.h"
#include "net/socket/IStrmSocket.h"
#include "net/socket/SocketEventSink.h"
#include "net/NetIds.h"

struct z_stream_s;

namespace bh {

// The stream the codec offers its user; Send hands request body bytes down.
struct IHTTPClientSocket : IStrmSocket {
  static constexpr InterfaceId kId = 0x781B4BD6u;

 protected:
  ~IHTTPClientSocket() = default;
};

// What the codec asks of its user. OnClosed is the end of the connection or
// an error of the codec (0: the connection ended in order).
struct IHTTPClientSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0x6A19D9B5u;

  virtual void OnData(std::string&& bytes) = 0;
  // Body bytes are wanted; they come back through Send.
  virtual void SendBody() = 0;
  virtual uint32_t PendingBytes() = 0;
  // The next request head; the all-empty head ends the writing.
  virtual RequestHead TakeRequestHead() = 0;
  virtual void OnResponseHead(ResponseHead head) = 0;
  virtual void OnResponseEnd(PropertyMap trailers) = 0;

 protected:
  ~IHTTPClientSocketUser() = default;
};

// Whether the codec undoes the content coding of response bodies (a client
// that reads them) or hands them on as received (a relay, whose own reader
// decodes them by the passed-on "Content-Encoding").
enum class BodyCodings { Decode, PassThrough };

class HttpClientCodec : public ObjectImpl<ObjectImplRoot, IHTTPClientSocket, ForwardedProperties> {
 public:
  static constexpr uint32_t kRequestTextObserverKey = ids::kRequestTextObserver;
  static constexpr uint32_t kResponseHeadObserverKey = ids::kResponseHeadObserver;
  static constexpr size_t kMaxHeadBytes = 256000;
  static constexpr size_t kMaxChunkLineBytes = 2048;
  static constexpr size_t kMaxTrailerBytes = 65534;
  static constexpr size_t kInflateStep = 32768;
  // Usage accounting tag of the codec's reading and writing.
  static constexpr uint8_t kUsageCategory = 3;
  static constexpr uint8_t kUsageSubcategory = 6;

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override;
  // Forgets the user, closes the layer below and releases it.
  void Close() override;

  // IStrmSocket: request body bytes; answers those not taken.
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IProp: the two observers (callable values); other keys are the layer
  // below's.
  Value Set(const Value& key, Value value) override;

  // Ends the response with `code`: closes below, detaches the user and
  // tells it. Code 0 ends a body that runs until the connection closes.
  void ReportError(NetErrorCode code);

 protected:
  HttpClientCodec();
  ~HttpClientCodec();
  IObj* PropertyTarget() const override { return Below(); }

 private:
  friend InterfacePtr<IHTTPClientSocket> CreateHttpClientCodec(InterfacePtr<IStrmSocket> below, uint64_t bodyLimit,
                                                               BodyCodings codings);

  using Sink = SocketEventSink<HttpClientCodec, IStrmSocket>;
  friend Sink;

  // The stream below's events.
  void OnSocketClosed(Sink&, NetErrorCode code) { ReportError(code); }
  void OnSocketReceived(Sink&, std::string&& bytes) { OnReceived(std::move(bytes)); }
  void OnSocketWritable(Sink&) { OnWritable(); }
  uint32_t SocketPendingOutput(Sink&);
  IStrmSocket* Below() const { return link_.Socket(); }

  struct Inflater {
    bool active = false;
    z_stream_s* stream = nullptr;
  };

  void OnReceived(std::string&& bytes);
  void OnWritable();
  // Processes `input` from `at`; false when processing must stop (the user
  // went away or an error was reported).
  bool Process(std::string& input, size_t& at);
  bool ChunkedStep(std::string& input, size_t& at, bool& wait);
  bool HeadStep(std::string& input, size_t& at, bool& wait);
  bool DeliverBody(const char* first, size_t count);
  bool EndResponse(PropertyMap trailers);
  void SwitchDecodersOff();
  bool RestartInflater(Inflater& inflater, int windowBits);
  static void EndInflater(Inflater& inflater);
  void CloseBelow();
  IObj* Self() { return ObjectImplRoot::Identity(); }

  std::function<Value(Value)> requestTextObserver_;
  std::function<Value(Value)> responseHeadObserver_;
  bool chunked_ = false;
  uint64_t chunkLeft_ = 0;
  uint32_t lineBreakLeft_ = 0;
  bool inTrailers_ = false;
  std::string trailerText_;
  bool gzipOn_ = false;
  bool deflateOn_ = false;
  Inflater gzipInflater_;
  Inflater deflateInflater_;
  uint64_t bodyLeft_ = 0;
  std::string pendingInput_;
  uint64_t sendLeft_ = 0;
  std::string pendingOutput_;
  uint64_t bodyLimit_ = 0;
  bool passCodings_ = false;
  uint64_t bodyReceived_ = 0;
  uint64_t bodyDecoded_ = 0;
  // The codec as the stream below's user, holding it; its references are
  // the codec's.
  CountedSocketEventSink<HttpClientCodec, IStrmSocket> link_;
  IHTTPClientSocketUser* user_ = nullptr;
};

// Main thread. A codec on `below` (count 1), already its user, with writing
// requested. Throws GZException when zlib cannot be set up. `bodyLimit` is
// the most bytes of one response body, as received and after decoding (0:
// the "HttpClientMaxBodyMB" setting); more ends the response with "HTTP
// response body overflow", so a small compressed body cannot grow without
// bound.
InterfacePtr<IHTTPClientSocket> CreateHttpClientCodec(InterfacePtr<IStrmSocket> below, uint64_t bodyLimit = 0,
                                                      BodyCodings codings = BodyCodings::Decode);

// Decodes one block of a compressed body with `stream`: the whole block is
// fed with the sync flush in 32 KiB output steps. A block cut short decodes
// to what came; bytes after the end of the compressed stream, and any zlib
// failure, throw GZException. Output beyond `limit` bytes throws
// BodyLimitExceeded before more is produced.
struct BodyLimitExceeded {};
std::string InflateAll(z_stream_s* stream, const char* first, const char* last, uint64_t limit);

}  // namespace bh
