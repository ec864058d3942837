#pragma once
// The server side of one HTTP/1.x exchange on a byte stream: it reads the
// request (head, then body as its framing says), hands the head to the
// server's receiver, streams the body to the user the handler installs,
// and writes the handler's reply, paced by the stream's writable
// notifications. One object serves one request: when the reply is complete
// and the connection may stay open, the stream and any bytes of the next
// request move on to a fresh object.
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>

#include "core/app/Application.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/http/HttpReplyWriter.h"
#include "net/http/HttpRequestReader.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"

namespace bh {

class HttpServer;

// Whether a connection was just accepted or continues a kept-alive one; it
// decides how long the first request head may take.
enum class ConnectionOrigin { Accepted, KeptAlive };

class HttpServerConnection : public ObjectImpl<ObjectImplRoot, IHTTPRequestSocket, IProp>,
                             private HttpRequestReader::Sink {
 public:
  // A class id, so counted pointers can hold the object itself.
  static constexpr InterfaceId kId = HashName("HttpServerConnection");

  // Main thread. The connection of `socket` (a byte stream already, or one
  // the server's wrap function makes) for `server`; Start runs once the
  // server holds its reference.
  static InterfacePtr<HttpServerConnection> Create(HttpServer& server, InterfacePtr<ISocket> socket,
                                                   ConnectionOrigin origin, PackedAddress clientAddress);
  void Start();

  void* Cast(InterfaceId id) override;

  // ISocket
  PackedAddress GetLocalAddress() override;
  PackedAddress GetRemoteAddress() override;
  void SetUser(IObj* user) override;
  ISocketUser* GetUser() override { return user_; }
  // Ends the exchange: hands the stream over when the reply is complete
  // and the connection may stay open, otherwise closes it. Runs once.
  void Close() override;

  // IStrmSocket: Send writes reply body bytes and answers those not taken.
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IHTTPRequestSocket
  void FinishReply() override;
  void Send100Continue() override;
  void SendReply(HttpReplyHead head, std::string body) override;
  void EndReply(const HttpTrailers& trailers) override;
  HttpSuccessorHandler SetSuccessorHandler(HttpSuccessorHandler handler) override;
  HttpCloseHandler SetCloseHandler(HttpCloseHandler handler) override;
  void SetForwardedAddress(const PackedAddress& address) override { forwarded_ = address; }
  void Abort() override { Terminate(0); }

  // IProp: the exchange's figures (httpprop); every other key is the lower
  // stream's.
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t argument, const Visitor& visitor) override;
  Value Set(const Value& key, Value value) override;
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // Closes, then tells the user (taken out first) OnClosed(code).
  void Terminate(NetErrorCode code);
  // Bytes from the client, also the previous object's pending bytes.
  void ReadRequestData(std::string_view bytes);

  // For the server's lists.
  std::list<HttpServerConnection*>::iterator allEntry;
  std::list<InterfacePtr<HttpServerConnection>>::iterator waitingEntry;
  bool inWaitingList = false;

 protected:
  HttpServerConnection(HttpServer& server, InterfacePtr<ISocket> socket, ConnectionOrigin origin,
                       PackedAddress clientAddress);
  ~HttpServerConnection();

 private:
  // The connection as the lower stream's user; its references are the
  // connection's.
  class Events final : public IStrmSocketUser {
   public:
    explicit Events(HttpServerConnection& connection) : connection_(connection) {}
    void* Cast(InterfaceId id) override;
    void AddRef() override { connection_.Self()->AddRef(); }
    void Release() override { connection_.Self()->Release(); }
    void OnClosed(NetErrorCode code) override { connection_.OnLowerClosed(code); }
    void OnReceived(std::string&& bytes) override;
    void OnWritable() override;
    uint32_t PendingOutputBytes() override;

   private:
    HttpServerConnection& connection_;
  };

  // HttpRequestReader::Sink
  bool OnRequestHead(HttpRequestHead&& head, const HttpBodyFraming& framing) override;
  bool OnRequestBody(std::string_view bytes) override;
  bool OnRequestEnd(std::map<std::string, std::string>&& trailers) override;

  IObj* Self() { return ObjectImplRoot::Identity(); }
  void AttachLower(InterfacePtr<IStrmSocket> stream);
  void OnLowerClosed(NetErrorCode code);
  void RefuseRequest(const HttpRequestFault& fault);
  void Pump();
  void Transmit(std::string bytes);
  void EmitChunk();
  bool RequestComplete() const noexcept { return reader_.Complete(); }
  bool ReplyComplete() const noexcept { return writer_.Started() && writer_.Remaining() == 0; }
  void SetLowerProperty(uint32_t key, int32_t value);
  void CancelTimers();

  using Cancel = Application::CancelCallable;
  // Runs `task` on the connection after `milliseconds`, keeping it alive
  // until then; 0 arms nothing.
  Cancel After(uint64_t milliseconds, void (HttpServerConnection::*task)());
  static void Disarm(Cancel& timer);
  void OnRequestTimer();
  void OnSendTimer();
  void OnChunkTimer();
  void OnLingerTimer();

  HttpServer* server_;
  InterfacePtr<IHTTPServerSocket> serverRef_;
  ConnectionOrigin origin_;
  HttpRequestReader reader_;
  HttpReplyWriter writer_;
  bool dispatched_ = false;
  bool closed_ = false;
  bool finished_ = false;         // the exchange has ended; the output may still drain
  bool closeAfterReply_ = false;
  bool headRequest_ = false;
  bool expectsContinue_ = false;
  uint32_t requestVersion_ = 110;
  uint64_t bytesSent_ = 0;
  std::set<std::string> acceptedCodings_;
  PackedAddress forwarded_;
  PackedAddress clientAddress_;
  std::string output_;
  std::string chunkBuffer_;
  Events events_;
  InterfacePtr<IStrmSocket> lower_;
  IStrmSocketUser* user_ = nullptr;
  IHTTPRequestSocketUser* httpUser_ = nullptr;  // the same user, when it hears the body's end
  Cancel firstRequestTimer_, inactivityTimer_, bodyTimer_, sendTimer_, replyTimer_, chunkTimer_, lingerTimer_;
  InterfacePtr<ISocket> pendingSocket_;  // until Start
  HttpWrapCancel wrapCancel_;
  HttpSuccessorHandler successor_;
  HttpCloseHandler closeHandler_;
  Value scratch_;  // GetRef's answer for the exchange's figures
};

}  // namespace bh
