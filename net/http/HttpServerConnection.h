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
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/app/Application.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "core/object/Value.h"
#include "net/http/HttpReplyWriter.h"
#include "net/http/HttpRequestReader.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHTTPServerSocket.h"
#include "net/socket/SocketEventSink.h"

namespace bh {

class HttpServer;

// Whether a connection was just accepted or continues a kept-alive one; it
// decides how long the first request head may take.
enum class ConnectionOrigin { Accepted, KeptAlive };

class HttpServerConnection : public ObjectImpl<ObjectImplRoot, IHTTPRequestSocket, ForwardedProperties>,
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
  ISocketUser* GetUser() override { return user_.Stream(); }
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

  // Closes, then tells the user (taken out first) OnClosed(code).
  void Terminate(NetErrorCode code);
  // Bytes from the client, also the previous object's pending bytes.
  void ReadRequestData(std::string_view bytes);

  // Where the connection is in its life. Each state is entered through
  // Enter, which checks (in debug builds) that the step is one of these:
  //   Waiting -> ReadingHead -> Dispatched -> Finished -> Closed
  //   ReadingHead or Dispatched -> Refusing -> Closed
  //   Dispatched -> Upgraded (-> Finished) -> Closed
  //   any state -> Closed
  enum class State : uint8_t {
    Waiting,      // made; waits for Start or for the wrap function's stream
    ReadingHead,  // the stream is attached; the request head is awaited
    Dispatched,   // the head went to the receiver; body and reply under way
    Upgraded,     // a 101 reply went out: bytes pass raw both ways
    Finished,     // the exchange is over; its last output drains, or the
                  // rest of an unwanted body is read and dropped
    Refusing,     // a request the server will not read is answered with an
                  // error status; the connection closes after it
    Closed,
  };
  State GetState() const noexcept { return state_; }

 protected:
  HttpServerConnection(HttpServer& server, InterfacePtr<ISocket> socket, ConnectionOrigin origin,
                       PackedAddress clientAddress);
  ~HttpServerConnection();
  IObj* PropertyTarget() const override { return Lower(); }

 private:
  friend class HttpServer;

  using Sink = SocketEventSink<HttpServerConnection, IStrmSocket>;
  friend Sink;

  // The lower stream's events.
  void OnSocketClosed(Sink& link, NetErrorCode code);
  void OnSocketReceived(Sink& link, std::string&& bytes);
  void OnSocketWritable(Sink& link);
  uint32_t SocketPendingOutput(Sink& link);
  IStrmSocket* Lower() const { return link_.Socket(); }

  // The user the handler installed, in both of its views: as a stream's
  // user (body bytes, writable) and, when it has one, as the request's
  // (the body's end). Both change together, so they cannot disagree.
  class UserSlot {
   public:
    void Set(IObj* user) {
      stream_ = CastTo<IStrmSocketUser>(user);
      http_ = CastTo<IHTTPRequestSocketUser>(user);
    }
    IStrmSocketUser* Stream() const noexcept { return stream_; }
    IHTTPRequestSocketUser* Http() const noexcept { return http_; }
    explicit operator bool() const noexcept { return stream_ != nullptr; }
    // Empties the slot; answers the user it held.
    IStrmSocketUser* Take() noexcept {
      http_ = nullptr;
      return std::exchange(stream_, nullptr);
    }

   private:
    IStrmSocketUser* stream_ = nullptr;
    IHTTPRequestSocketUser* http_ = nullptr;
  };

  // The entries of this connection in the server's lists; only the server
  // reads or changes them.
  struct ServerLinks {
    std::list<HttpServerConnection*>::iterator all;
    std::list<InterfacePtr<HttpServerConnection>>::iterator waiting;
    bool inWaitingList = false;
  };

  // The timers of a connection. Each keeps a deadline, and one timed task
  // serves them all: pushing a deadline later (as every read does for the
  // inactivity timer) or arming a timer that runs out after the task only
  // writes the field, and the task, when it runs before every deadline,
  // arms itself again for the earliest. The task passes with the stream
  // from one exchange's object to the next, so requests on a kept-alive
  // connection add no timed task of their own while it runs no later
  // than the next object's timers.
  enum class Timer : uint8_t { FirstRequest, Inactivity, Body, Send, Reply, Chunk, Linger, kCount };
  struct TimerSlot {
    uint64_t deadline = 0;  // ns of the monotonic clock; 0: not armed
  };
  // What the timed task reaches: the object whose timers it serves, held
  // while the task waits (as the task's own reference would), and empty
  // once it is withdrawn.
  struct TimerRelay {
    InterfacePtr<HttpServerConnection> current;
  };

  // HttpRequestReader::Sink
  bool OnRequestHead(HttpRequestHead&& head, const HttpBodyFraming& framing) override;
  bool OnRequestBody(std::string_view bytes) override;
  bool OnRequestEnd(std::map<std::string, std::string>&& trailers) override;

  IObj* Self() { return ObjectImplRoot::Identity(); }
  void Enter(State next);
  bool IsClosed() const noexcept { return state_ == State::Closed; }
  // The exchange is over for the handler: no more reply, no more body.
  bool ExchangeOver() const noexcept { return state_ == State::Finished || state_ == State::Refusing; }
  void AttachLower(InterfacePtr<IStrmSocket> stream);
  void RefuseRequest(const HttpRequestFault& fault);
  void Pump();
  // Output waits in output_ from outputAt_ on, then in nextOutput_, until
  // the stream takes it.
  bool HasOutput() const noexcept { return outputAt_ < output_.size() || !nextOutput_.empty(); }
  size_t OutputSize() const noexcept { return output_.size() - outputAt_ + nextOutput_.size(); }
  void QueueOutput(std::string bytes);
  // Gives the stream what it takes of the output.
  void Transmit();
  void EmitChunk();
  bool RequestComplete() const noexcept { return reader_.Complete(); }
  bool ReplyComplete() const noexcept { return writer_.Started() && writer_.Remaining() == 0; }
  void SetLowerProperty(uint32_t key, int32_t value);

  // The steps of Close.
  bool MayHandOver(State before) const;
  // Moves the stream, and the bytes of the next request, to a new object.
  void HandOverStream();
  // Closes the stream; no object follows.
  void CloseOrderly();
  // Lets go of everything else: timers, the server's lists and counts.
  void TearDown();

  // Arms `timer` to run out `milliseconds` from now (0: disarms it).
  void Arm(Timer timer, uint64_t milliseconds);
  void Disarm(Timer timer);
  bool Armed(Timer timer) const noexcept { return Slot(timer).deadline != 0; }
  void DisarmAll();
  void ScheduleTimerTask(uint64_t due);
  // Before Start: takes over the waiting timed task of `previous`, the
  // object that hands the stream over.
  void InheritTimerTask(HttpServerConnection& previous);
  void CancelTimerTask();
  void OnTimerTask();
  void OnTimerExpired(Timer timer);
  TimerSlot& Slot(Timer timer) noexcept { return timers_[size_t(timer)]; }
  const TimerSlot& Slot(Timer timer) const noexcept { return timers_[size_t(timer)]; }

  State state_ = State::Waiting;
  HttpServer* server_;
  InterfacePtr<IHTTPServerSocket> serverRef_;
  ServerLinks links_;
  ConnectionOrigin origin_;
  HttpRequestReader reader_;
  HttpReplyWriter writer_;
  // What the request asks of the reply.
  bool closeAfterReply_ = false;
  bool headRequest_ = false;
  bool expectsContinue_ = false;
  // Inside the reader's Read, whose callbacks reach the handler.
  bool reading_ = false;
  uint32_t requestVersion_ = 110;
  uint64_t bytesSent_ = 0;
  std::set<std::string> acceptedCodings_;
  PackedAddress forwarded_;
  PackedAddress clientAddress_;
  // The least offered to the stream in one Send once it has taken part.
  static constexpr size_t kLeastPiece = 16 * 1024;
  // The stream's send buffer for replies of kSeparateBodyBytes and more.
  static constexpr uint32_t kLargeReplySendBuffer = 512 * 1024;
  std::string output_;
  size_t outputAt_ = 0;
  std::string nextOutput_;
  size_t streamTook_ = 0;  // what the stream took when it last took part
  std::string chunkBuffer_;
  // The connection as the lower stream's user, holding it; its references
  // are the connection's.
  CountedSocketEventSink<HttpServerConnection, IStrmSocket> link_;
  UserSlot user_;
  TimerSlot timers_[size_t(Timer::kCount)];
  uint64_t timerTaskDue_ = 0;  // when the timed task runs; 0: none
  Application::TimedTaskCancel timerCancel_;
  std::shared_ptr<TimerRelay> timerRelay_;  // while the task waits
  InterfacePtr<ISocket> pendingSocket_;  // until Start
  HttpWrapCancel wrapCancel_;
  HttpSuccessorHandler successor_;
  HttpCloseHandler closeHandler_;
  Value scratch_;  // GetRef's answer for the exchange's figures
  // The connection's reference to itself from Finished or Refusing until
  // it closes.
  InterfacePtr<HttpServerConnection> selfHold_;
};

}  // namespace bh
