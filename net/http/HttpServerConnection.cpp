#include "net/http/HttpServerConnection.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/lifetime/RefCounted.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/http/CompressionTable.h"
#include "net/http/HttpRequestTraits.h"
#include "net/http/HttpServer.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/HttpStatusText.h"
#include "net/socket/TcpSocket.h"

namespace bh {

InterfacePtr<HttpServerConnection> HttpServerConnection::Create(HttpServer& server, InterfacePtr<ISocket> socket,
                                                                ConnectionOrigin origin,
                                                                PackedAddress clientAddress) {
  assert(OnNetworkMainThread());
  auto* connection =
      new RefCounted<HttpServerConnection>(server, std::move(socket), origin, std::move(clientAddress));
  return InterfacePtr<HttpServerConnection>(static_cast<IHTTPRequestSocket*>(connection));
}

HttpServerConnection::HttpServerConnection(HttpServer& server, InterfacePtr<ISocket> socket,
                                           ConnectionOrigin origin, PackedAddress clientAddress)
    : server_(&server),
      serverRef_(static_cast<IHTTPServerSocket*>(&server)),
      origin_(origin),
      clientAddress_(std::move(clientAddress)),
      link_(*this, *Self()) {
  // Start takes the socket on; until then it waits here.
  pendingSocket_ = std::move(socket);
}

HttpServerConnection::~HttpServerConnection() { Close(); }

void HttpServerConnection::Start() {
  InterfacePtr<ISocket> socket = std::move(pendingSocket_);
  pendingSocket_ = nullptr;
  if (!socket || state_ != State::Waiting) return;
  if (InterfacePtr<IStrmSocket> stream(socket); stream) {
    AttachLower(std::move(stream));
    return;
  }
  const HttpWrapFunction& wrap = server_->Wrap();
  if (!wrap) {
    socket->Close();
    Terminate(neterr::kHttpSessionInterrupted);
    return;
  }
  InterfacePtr<HttpServerConnection> self(static_cast<IHTTPRequestSocket*>(this));
  wrapCancel_ = wrap(socket, [self](NetErrorCode code, InterfacePtr<IStrmSocket> stream) {
    self->wrapCancel_ = nullptr;
    if (self->state_ != State::Waiting) {
      if (stream) stream->Close();
      return;
    }
    if (code != 0 || !stream) {
      if (stream) stream->Close();
      self->Terminate(code != 0 ? code : neterr::kHttpSessionInterrupted);
      return;
    }
    self->AttachLower(std::move(stream));
  });
}

void HttpServerConnection::AttachLower(InterfacePtr<IStrmSocket> stream) {
  link_.Attach(std::move(stream));
  Enter(State::ReadingHead);
  const HttpServerSettings& settings = CurrentHttpServerSettings();
  const uint32_t seconds =
      origin_ == ConnectionOrigin::Accepted ? settings.reqHeaderTimeoutSec : settings.reqNextHeaderTimeoutSec;
  Arm(Timer::FirstRequest, uint64_t(seconds) * 1000);
}

void* HttpServerConnection::Cast(InterfaceId id) {
  if (id == kId) return this;
  if (id == ISocket::kId || id == IStrmSocket::kId) return static_cast<IHTTPRequestSocket*>(this);
  return ObjectImpl::Cast(id);
}

void HttpServerConnection::OnSocketReceived(Sink&, std::string&& bytes) {
  InterfacePtr<IObj> hold(Self());
  ReadRequestData(bytes);
}

void HttpServerConnection::OnSocketWritable(Sink&) {
  InterfacePtr<IObj> hold(Self());
  Pump();
}

uint32_t HttpServerConnection::SocketPendingOutput(Sink&) {
  uint64_t pending = OutputSize() + chunkBuffer_.size();
  if (user_ && !ExchangeOver() && writer_.Remaining() != 0) {
    uint64_t held = user_.Stream()->PendingOutputBytes();
    if (writer_.Remaining() > 0) held = std::min<uint64_t>(held, uint64_t(writer_.Remaining()));
    pending += held;
  }
  return uint32_t(std::min<uint64_t>(pending, 0xFFFFFFFFu));
}

// ---- state ----

void HttpServerConnection::Enter(State next) {
  // The steps the state may take, and what must hold on arrival.
  [[maybe_unused]] const State from = state_;
  switch (next) {
    case State::Waiting:
      assert(false && "nothing returns to waiting");
      break;
    case State::ReadingHead:
      assert(from == State::Waiting && link_);
      break;
    case State::Dispatched:
      assert(from == State::ReadingHead && reader_.HeadRead());
      break;
    case State::Upgraded:
      assert(from == State::Dispatched && writer_.Upgraded());
      break;
    case State::Finished:
      assert((from == State::Dispatched || from == State::Upgraded) && ReplyComplete());
      break;
    case State::Refusing:
      assert((from == State::ReadingHead || from == State::Dispatched) && writer_.Started());
      break;
    case State::Closed:
      assert(from != State::Closed);
      break;
  }
  state_ = next;
  // Once the handler has let go, nothing else need hold the connection
  // while its last output drains or an unwanted body is read: it holds
  // itself until it closes.
  if (next == State::Finished || next == State::Refusing) {
    selfHold_ = InterfacePtr<HttpServerConnection>(static_cast<IHTTPRequestSocket*>(this));
  }
}

// ---- timers ----

void HttpServerConnection::Arm(Timer timer, uint64_t milliseconds) {
  if (milliseconds == 0 || IsClosed()) {
    Disarm(timer);
    return;
  }
  const uint64_t deadline = MonotonicNanoseconds() + milliseconds * 1'000'000ull;
  Slot(timer).deadline = deadline;
  // A task that runs at or before the deadline looks again then; only one
  // that would run too late is replaced.
  if (timerTaskDue_ == 0 || timerTaskDue_ > deadline) ScheduleTimerTask(deadline);
}

void HttpServerConnection::ScheduleTimerTask(uint64_t due) {
  CancelTimerTask();
  auto relay = std::make_shared<TimerRelay>();
  relay->current = InterfacePtr<HttpServerConnection>(static_cast<IHTTPRequestSocket*>(this));
  timerRelay_ = relay;
  timerTaskDue_ = due;
  timerCancel_ = GetNetworkApplication().AddTimedTask(due, [relay] {
    InterfacePtr<HttpServerConnection> connection = std::move(relay->current);
    relay->current = nullptr;
    if (connection) connection->OnTimerTask();
  });
}

void HttpServerConnection::CancelTimerTask() {
  timerTaskDue_ = 0;
  if (std::shared_ptr<TimerRelay> relay = std::exchange(timerRelay_, nullptr)) relay->current = nullptr;
  if (Application::TimedTaskCancel cancel = std::exchange(timerCancel_, nullptr)) cancel();
}

void HttpServerConnection::InheritTimerTask(HttpServerConnection& previous) {
  if (!previous.timerRelay_ || !previous.timerCancel_ || timerCancel_) return;
  timerRelay_ = std::exchange(previous.timerRelay_, nullptr);
  timerRelay_->current = InterfacePtr<HttpServerConnection>(static_cast<IHTTPRequestSocket*>(this));
  timerCancel_ = std::exchange(previous.timerCancel_, nullptr);
  timerTaskDue_ = std::exchange(previous.timerTaskDue_, 0);
}

void HttpServerConnection::Disarm(Timer timer) {
  Slot(timer).deadline = 0;
  // The task stays while another timer needs it (it looks again when it
  // runs early). Once none does it is cancelled at once, so that its
  // reference does not keep the connection alive until it would have run.
  for (const TimerSlot& slot : timers_) {
    if (slot.deadline != 0) return;
  }
  CancelTimerTask();
}

void HttpServerConnection::DisarmAll() {
  for (TimerSlot& slot : timers_) slot.deadline = 0;
  CancelTimerTask();
}

void HttpServerConnection::OnTimerTask() {
  timerCancel_ = nullptr;
  timerRelay_ = nullptr;
  timerTaskDue_ = 0;
  if (IsClosed()) return;
  const uint64_t now = MonotonicNanoseconds();
  // The timer that ran out first goes off; another that ran out as well
  // goes off when the task runs again, at once.
  size_t expired = size_t(Timer::kCount);
  for (size_t i = 0; i < size_t(Timer::kCount); ++i) {
    const uint64_t deadline = timers_[i].deadline;
    if (deadline != 0 && deadline <= now && (expired == size_t(Timer::kCount) || deadline < timers_[expired].deadline)) {
      expired = i;
    }
  }
  if (expired != size_t(Timer::kCount)) {
    timers_[expired].deadline = 0;
    OnTimerExpired(Timer(expired));
    if (IsClosed()) return;
  }
  uint64_t next = 0;
  for (const TimerSlot& slot : timers_) {
    if (slot.deadline != 0 && (next == 0 || slot.deadline < next)) next = slot.deadline;
  }
  if (next != 0 && (timerTaskDue_ == 0 || timerTaskDue_ > next)) ScheduleTimerTask(next);
}

void HttpServerConnection::OnTimerExpired(Timer timer) {
  switch (timer) {
    case Timer::FirstRequest:
    case Timer::Inactivity:
    case Timer::Body:
      // Terminate cancels the other timers.
      Terminate(neterr::kHttpRequestTimedOut);
      return;
    case Timer::Send:
    case Timer::Reply:
      Terminate(neterr::kHttpSendResponseTimedOut);
      return;
    case Timer::Chunk:
      EmitChunk();
      RequestWritable();
      return;
    case Timer::Linger:
      Close();
      return;
    case Timer::kCount:
      break;
  }
}

// ---- reading ----

void HttpServerConnection::ReadRequestData(std::string_view bytes) {
  if (IsClosed() || bytes.empty()) return;
  InterfacePtr<IObj> hold(Self());
  // Every arrival pushes the inactivity deadline back while it is armed.
  if (Armed(Timer::Inactivity)) Arm(Timer::Inactivity, uint64_t(CurrentHttpServerSettings().reqRecvTimeoutSec) * 1000);
  if (state_ == State::Upgraded) {
    if (user_) user_.Stream()->OnReceived(std::string(bytes));
    return;
  }
  // A handler that answers and finishes from inside the read must not
  // end the exchange there: the bytes after the request are the reader's
  // only once the read returns, and the next object takes them over.
  const bool wasReading = std::exchange(reading_, true);
  const HttpRequestReader::Outcome outcome = reader_.Read(bytes, *this);
  reading_ = wasReading;
  switch (outcome) {
    case HttpRequestReader::Outcome::Fault:
      RefuseRequest(reader_.Fault());
      return;
    case HttpRequestReader::Outcome::Stopped:
    case HttpRequestReader::Outcome::NeedMore:
    case HttpRequestReader::Outcome::Complete:
      // Bytes after an upgrade reply were held back by the reader; they
      // belong to the new protocol.
      if (state_ == State::Upgraded) {
        std::string rest = reader_.TakeFollowing();
        if (!rest.empty() && user_) user_.Stream()->OnReceived(std::move(rest));
      }
      return;
  }
}

void HttpServerConnection::RefuseRequest(const HttpRequestFault& fault) {
  // A request the server will not read (RFC 9112 framing it refuses) gets
  // its status and the connection closes once that has gone out. Limits
  // and faults after the reply began end the connection without a word.
  if (fault.status == 0 || writer_.Started() || !link_) {
    Terminate(fault.code);
    return;
  }
  IStrmSocketUser* user = user_.Take();
  const std::string text = std::to_string(fault.status) + " " + HttpStatusText(int32_t(fault.status)) + "\r\n";
  HttpReplyHead head;
  head.status = fault.status;
  head.version = 110;
  head.headers["Connection"] = "close";
  head.headers["Content-Type"] = "text/plain; charset=utf-8";
  head.contentLength = int64_t(text.size());
  head.compression = ReplyCompression::Forbidden;
  ReplyRequestFacts facts;
  facts.requestVersion = 110;
  facts.closeAfterReply = true;
  closeAfterReply_ = true;
  Disarm(Timer::FirstRequest);
  Disarm(Timer::Inactivity);
  Disarm(Timer::Body);
  QueueOutput(writer_.Start(std::move(head), text, facts));
  Enter(State::Refusing);
  Arm(Timer::Send, uint64_t(CurrentHttpServerSettings().respSendTimeoutSec) * 1000);
  SetLowerProperty(httpprop::kReadSuspend, 1);
  if (link_) Lower()->RequestWritable();
  if (user) user->OnClosed(fault.code);
}

bool HttpServerConnection::OnRequestHead(HttpRequestHead&& head, const HttpBodyFraming& framing) {
  const HttpServerSettings& settings = CurrentHttpServerSettings();
  // Armed before the first-request timer goes, so that the connection's
  // timed task carries over rather than being cancelled and added again.
  Arm(Timer::Inactivity, uint64_t(settings.reqRecvTimeoutSec) * 1000);
  Arm(Timer::Body, uint64_t(settings.reqCompleteTimeoutSec) * 1000);
  Disarm(Timer::FirstRequest);

  requestVersion_ = head.version;
  headRequest_ = IsHeadRequest(head);
  closeAfterReply_ = RequestAsksToClose(head);
  // Bytes after a request that asked to close belong to no request; they
  // are dropped rather than allowed to cut the reply short.
  if (closeAfterReply_) reader_.DiscardFollowing();
  expectsContinue_ = RequestExpectsContinue(head, framing);
  if (!ProcessCompressionTable().Empty()) {
    if (const auto accept = head.Find("accept-encoding")) acceptedCodings_ = ParseAcceptedCodings(*accept);
  }
  if (link_) Lower()->RequestWritable();
  InterfacePtr<IHTTPRequestSocket> reference(static_cast<IHTTPRequestSocket*>(this));
  Enter(State::Dispatched);
  server_->Dispatched(*this);
  if (settings.forwardedFor) {
    if (const auto forwarded = head.Find("x-forwarded-for")) forwarded_ = ParseForwardedFor(*forwarded);
  }
  IHTTPServerSocketUser* receiver = server_->Receiver();
  if (!receiver) {
    Terminate(0);
    return false;
  }
  receiver->HandleRequest(std::move(head), std::move(reference));
  return link_ && !IsClosed();
}

bool HttpServerConnection::OnRequestBody(std::string_view bytes) {
  // After the exchange has finished the rest of the body is read and
  // dropped, so that the client sees the reply rather than a reset.
  if (ExchangeOver() || bytes.empty()) return !IsClosed();
  if (user_) user_.Stream()->OnReceived(std::string(bytes));
  return link_ && !IsClosed();
}

bool HttpServerConnection::OnRequestEnd(std::map<std::string, std::string>&& trailers) {
  Disarm(Timer::Inactivity);
  Disarm(Timer::Body);
  if (ExchangeOver()) {
    // A lingering close waited for this body; the reply has gone out.
    if (!HasOutput()) {
      Close();
      return false;
    }
    return !IsClosed();
  }
  if (IHTTPRequestSocketUser* user = user_.Http()) {
    if (link_) Lower()->RequestWritable();
    user->OnEnd(std::move(trailers));
  }
  return link_ && !IsClosed();
}

void HttpServerConnection::OnSocketClosed(Sink&, NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  // The stream has ended by itself: it is dropped, not closed again.
  link_.Drop();
  Terminate(code);
}

// ---- writing ----

void HttpServerConnection::SendReply(HttpReplyHead head, std::string body) {
  assert(OnNetworkMainThread());
  if (ExchangeOver() || IsClosed() || writer_.Started()) return;
  InterfacePtr<IObj> hold(Self());
  const HttpServerSettings& settings = CurrentHttpServerSettings();
  Arm(Timer::Send, uint64_t(settings.respSendTimeoutSec) * 1000);
  Arm(Timer::Reply, uint64_t(settings.respCompleteTimeoutSec) * 1000);
  ReplyRequestFacts facts;
  facts.requestVersion = requestVersion_;
  facts.headRequest = headRequest_;
  facts.closeAfterReply = closeAfterReply_;
  facts.acceptedCodings = acceptedCodings_.empty() ? nullptr : &acceptedCodings_;
  facts.table = &ProcessCompressionTable();
  facts.compression = &CurrentCompressionSettings();
  std::string separateBody;
  QueueOutput(writer_.Start(std::move(head), std::move(body), facts, separateBody));
  QueueOutput(std::move(separateBody));
  bytesSent_ += writer_.BodyBytesSent();
  if (writer_.Upgraded() && state_ == State::Dispatched) Enter(State::Upgraded);
  if (writer_.CloseAfterReply() && !closeAfterReply_) {
    closeAfterReply_ = true;
    // After an upgrade the following bytes are the new protocol's.
    if (!writer_.Upgraded()) reader_.DiscardFollowing();
  }
  // A large or open-ended reply gets a send buffer that holds several
  // segments: with one that holds about one (loopback's are 64 KiB), the
  // client delays its acknowledgement of each lone segment and every
  // refill waits for that delay.
  if (!headRequest_ && (writer_.Remaining() < 0 || writer_.Length() >= int64_t(HttpReplyWriter::kSeparateBodyBytes))) {
    SetLowerProperty(TcpSocket::kSendBufSizeKey, int32_t(kLargeReplySendBuffer));
  }
  // The interim reply is pointless once the final one is on its way.
  expectsContinue_ = false;
  // What the stream takes goes out now, as Send's pieces do, rather than a
  // turn of the main loop later behind every event that came meanwhile
  // (on a busy server, a whole second wait for each reply); the writable
  // turn still comes and ends the exchange.
  Transmit();
  if (link_) Lower()->RequestWritable();
}

std::string HttpServerConnection::Send(std::string&& data) {
  if (headRequest_ && writer_.Started() && !ExchangeOver()) return {};
  if (ExchangeOver() || IsClosed() || data.empty() || !writer_.Started() || writer_.Remaining() == 0) {
    return std::move(data);
  }
  InterfacePtr<IObj> hold(Self());
  if (HasOutput()) {
    Transmit();
    if (HasOutput()) return std::move(data);
  }
  const uint64_t before = writer_.BodyBytesSent();
  std::string excess;
  std::string piece = writer_.EncodePiece(data, excess);
  bytesSent_ += writer_.BodyBytesSent() - before;
  if (!writer_.Chunked()) {
    QueueOutput(std::move(piece));
    Transmit();
    return excess;
  }
  chunkBuffer_ += piece;
  const HttpServerSettings& settings = CurrentHttpServerSettings();
  if (chunkBuffer_.size() < settings.chunkSize && settings.respChunkDelayMs != 0) {
    if (!Armed(Timer::Chunk)) Arm(Timer::Chunk, settings.respChunkDelayMs);
  } else {
    Disarm(Timer::Chunk);
    EmitChunk();
    RequestWritable();
  }
  return excess;
}

void HttpServerConnection::EmitChunk() {
  if (chunkBuffer_.empty()) return;
  QueueOutput(HttpReplyWriter::FrameChunk(chunkBuffer_));
  chunkBuffer_.clear();
}

void HttpServerConnection::EndReply(const HttpTrailers& trailers) {
  if (ExchangeOver() || IsClosed() || !writer_.Started() || writer_.Remaining() != -1 || writer_.Upgraded()) return;
  InterfacePtr<IObj> hold(Self());
  Disarm(Timer::Chunk);
  EmitChunk();
  const uint64_t before = writer_.BodyBytesSent();
  QueueOutput(writer_.End(trailers));
  bytesSent_ += writer_.BodyBytesSent() - before;
  if (link_) Lower()->RequestWritable();
}

void HttpServerConnection::Send100Continue() {
  if (writer_.Started() || ExchangeOver() || IsClosed() || !expectsContinue_ || reader_.BodyStarted()) return;
  expectsContinue_ = false;
  QueueOutput(std::string(kContinueReply));
  if (link_) Lower()->RequestWritable();
}

void HttpServerConnection::RequestWritable() {
  if (!ExchangeOver() && link_) Lower()->RequestWritable();
}

void HttpServerConnection::QueueOutput(std::string bytes) {
  if (bytes.empty()) return;
  if (!HasOutput()) {
    output_ = std::move(bytes);
    outputAt_ = 0;
  } else if (nextOutput_.empty() && bytes.size() >= HttpReplyWriter::kSeparateBodyBytes) {
    // A large body waits whole behind what is queued rather than being
    // copied onto its end.
    nextOutput_ = std::move(bytes);
  } else if (!nextOutput_.empty()) {
    nextOutput_ += bytes;
  } else {
    output_ += bytes;
  }
}

void HttpServerConnection::Transmit() {
  if (!link_ || !HasOutput()) return;
  const size_t before = OutputSize();
  // The stream answers what it leaves by moving it to the front of the
  // string, so offering a large reply whole at every writable turn would
  // move it again and again. The output is offered whole (moved, not
  // copied) while the stream takes all it is given; once it has taken
  // part, it is offered pieces about the size it took, and what it takes
  // is skipped by offset.
  while (link_ && HasOutput()) {
    if (outputAt_ == output_.size()) {
      output_ = std::move(nextOutput_);
      nextOutput_.clear();
      outputAt_ = 0;
    }
    const size_t left = output_.size() - outputAt_;
    if (outputAt_ == 0 && (streamTook_ == 0 || left <= streamTook_)) {
      std::string whole = std::move(output_);
      output_.clear();
      std::string rest = Lower()->Send(std::move(whole));
      const size_t taken = left - std::min(rest.size(), left);
      if (taken == left) HttpReplyWriter::ReturnBuffer(std::move(whole));
      // Bytes queued during Send (none as a rule) go after the rest.
      rest.append(output_);
      output_ = std::move(rest);
      if (taken < left) {
        streamTook_ = taken;
        break;
      }
      continue;
    }
    const size_t offered = std::min(left, std::max(streamTook_, kLeastPiece));
    const std::string rest = Lower()->Send(output_.substr(outputAt_, offered));
    const size_t taken = offered - std::min(rest.size(), offered);
    outputAt_ += taken;
    if (taken < offered) {
      if (taken != 0) streamTook_ = taken;
      break;
    }
    streamTook_ = offered * 2;
  }
  if (outputAt_ == output_.size()) {
    output_.clear();
    outputAt_ = 0;
  } else if (outputAt_ > (1u << 20) && outputAt_ > output_.size() / 2) {
    // Bytes already sent are dropped now and then, not at every send.
    output_.erase(0, outputAt_);
    outputAt_ = 0;
  }
  // The send timer measures a stall, not the whole transfer: progress
  // pushes it back, output that has all gone stops it, and output left
  // behind starts it again if an earlier drain had stopped it.
  if (!HasOutput()) {
    if (Armed(Timer::Send)) Disarm(Timer::Send);
  } else if (OutputSize() < before || !Armed(Timer::Send)) {
    Arm(Timer::Send, uint64_t(CurrentHttpServerSettings().respSendTimeoutSec) * 1000);
  }
  if (HasOutput() && link_) Lower()->RequestWritable();
}

void HttpServerConnection::Pump() {
  if (IsClosed()) return;
  // Each turn either sends something or returns; the user is asked again
  // only when its last answer produced output.
  for (;;) {
    if (HasOutput()) {
      Transmit();
      if (HasOutput() || IsClosed()) return;
    }
    if (ExchangeOver()) break;
    if (!user_) return;
    if (!ReplyComplete() || !RequestComplete() || state_ == State::Upgraded) {
      user_.Stream()->OnWritable();
      if (!link_ || IsClosed() || !HasOutput()) return;
      continue;
    }
    IStrmSocketUser* user = user_.Take();
    FinishReply();
    user->OnClosed(0);
    return;
  }
  // The exchange is over and its output has gone. A request body still
  // arriving is read and dropped for a while, so that closing does not
  // reset the connection under a reply the client has not read yet.
  if (!RequestComplete() && !reader_.Fault()) {
    const uint32_t linger = CurrentHttpServerSettings().chunkedLinger;
    if (linger != 0) {
      if (!Armed(Timer::Linger)) Arm(Timer::Linger, linger);
      return;
    }
  }
  Close();
}

void HttpServerConnection::SetLowerProperty(uint32_t key, int32_t value) {
  if (!link_) return;
  if (IProp* properties = CastTo<IProp>(Lower())) properties->Set(Value(key), Value(value));
}

void HttpServerConnection::FinishReply() {
  assert(OnNetworkMainThread());
  if (ExchangeOver() || IsClosed()) return;
  InterfacePtr<IObj> hold(Self());
  const bool dispatched = state_ == State::Dispatched || state_ == State::Upgraded;
  if (link_ && dispatched && ReplyComplete() && (HasOutput() || !RequestComplete() || reading_)) {
    user_.Take();
    Enter(State::Finished);
    if (RequestComplete()) {
      // Reading waits until the next object takes the stream over.
      SetLowerProperty(httpprop::kReadSuspend, 1);
    } else {
      // The body is unread: the stream cannot go on with another request.
      closeAfterReply_ = true;
      reader_.DiscardFollowing();
      Disarm(Timer::Inactivity);
      Disarm(Timer::Body);
      SetLowerProperty(httpprop::kReadSuspend, 0);
    }
    if (link_) Lower()->RequestWritable();
    return;
  }
  Close();
}

HttpSuccessorHandler HttpServerConnection::SetSuccessorHandler(HttpSuccessorHandler handler) {
  return std::exchange(successor_, std::move(handler));
}

HttpCloseHandler HttpServerConnection::SetCloseHandler(HttpCloseHandler handler) {
  return std::exchange(closeHandler_, std::move(handler));
}

// ---- ending ----

void HttpServerConnection::Terminate(NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  IStrmSocketUser* user = user_.Take();
  HttpSuccessorHandler successor = std::exchange(successor_, nullptr);
  Close();
  if (user) user->OnClosed(code);
  if (successor) successor(nullptr);
}

void HttpServerConnection::Close() {
  if (IsClosed()) return;
  const State before = state_;
  Enter(State::Closed);
  InterfacePtr<IObj> hold(Self());
  if (HttpCloseHandler handler = std::exchange(closeHandler_, nullptr)) handler(this);
  if (MayHandOver(before)) {
    HandOverStream();
  } else {
    CloseOrderly();
  }
  TearDown();
}

bool HttpServerConnection::MayHandOver(State before) const {
  // A finished exchange, or one whose reply drained before FinishReply;
  // never after an upgrade or a refusal.
  const bool exchanged = before == State::Dispatched || before == State::Finished;
  return exchanged && !writer_.Upgraded() && server_->Receiver() && !closeAfterReply_ && link_ && RequestComplete() &&
         ReplyComplete() && !HasOutput() && chunkBuffer_.empty();
}

void HttpServerConnection::HandOverStream() {
  InterfacePtr<IStrmSocket> stream = link_.Drop();
  if (SameObject(stream->GetUser(), static_cast<IStrmSocketUser*>(&link_))) stream->SetUser(nullptr);
  std::string pending = reader_.TakeFollowing();
  InterfacePtr<HttpServerConnection> next = server_->HandOverConnection(std::move(stream), clientAddress_, *this);
  // The next object, or the refusal, has taken the address's counts over.
  clientAddress_.clear();
  if (HttpSuccessorHandler successor = std::exchange(successor_, nullptr)) {
    successor(InterfacePtr<IHTTPRequestSocket>(next));
  }
  if (next && !pending.empty()) next->ReadRequestData(pending);
}

void HttpServerConnection::CloseOrderly() {
  if (HttpSuccessorHandler successor = std::exchange(successor_, nullptr)) successor(nullptr);
  user_.Take();
  link_.Detach();
}

void HttpServerConnection::TearDown() {
  // Close holds the connection while it runs; the self-reference goes
  // when Close returns.
  InterfacePtr<HttpServerConnection> selfHold = std::move(selfHold_);
  selfHold_ = nullptr;
  user_.Take();
  DisarmAll();
  if (HttpWrapCancel cancel = std::exchange(wrapCancel_, nullptr)) cancel();
  server_->Remove(*this);
  if (!clientAddress_.empty()) {
    server_->LowerCounts(clientAddress_);
    clientAddress_.clear();
  }
  serverRef_ = nullptr;
}

// ---- addresses, user and properties ----

PackedAddress HttpServerConnection::GetLocalAddress() { return link_ ? Lower()->GetLocalAddress() : PackedAddress(); }

PackedAddress HttpServerConnection::GetRemoteAddress() {
  if (!forwarded_.empty()) return forwarded_;
  return link_ ? Lower()->GetRemoteAddress() : PackedAddress();
}

void HttpServerConnection::SetUser(IObj* user) { user_.Set(user); }

Value HttpServerConnection::Get(const Value& key) {
  if (key.IsInteger()) {
    switch (key.ToUInt32Or(0)) {
      case httpprop::kHeadLength: return Value(reader_.HeadLength());
      case httpprop::kBodyRemaining: return Value(uint64_t(reader_.BodyRemaining()));
      case httpprop::kBodyReceived: return Value(reader_.BodyReceived());
      case httpprop::kBytesSent: return Value(bytesSent_);
      case httpprop::kReplyStatus: return Value(writer_.Status());
      case httpprop::kReplyLength: return Value(uint64_t(writer_.Length()));
      case httpprop::kReplyRemaining: return Value(uint64_t(writer_.Remaining()));
      default: break;
    }
  }
  return ForwardedProperties::Get(key);
}

const Value& HttpServerConnection::GetRef(const Value& key) {
  scratch_ = Get(key);
  return scratch_;
}

}  // namespace bh
