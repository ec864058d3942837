#pragma once
// Peers for the HTTP client tests: a scripted HTTP server on a thread of its
// own (plain blocking sockets), and a runner that makes one request on the
// real main loop and waits for its completion.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text/NumberText.h"
#include "net/http/client/ConnectionPacer.h"
#include "net/http/client/HttpClient.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

// One request as the scripted server read it.
struct SeenRequest {
  std::string head;  // up to and without the blank line
  std::string body;
  std::string Path() const {
    const size_t first = head.find(' ');
    const size_t second = head.find(' ', first + 1);
    return head.substr(first + 1, second - first - 1);
  }
  bool HasHeader(const std::string& line) const { return head.find("\r\n" + line) != std::string::npos; }
  bool HasHeaderName(const std::string& name) const { return head.find("\r\n" + name + ":") != std::string::npos; }
};

// Accepts connections until stopped; for each it reads one request and
// writes what the script answers for it, then closes (unless the script
// keeps the connection to stall it). Every wait is bounded.
class ScriptedServer {
 public:
  struct Answer {
    Answer(std::string reply, std::string interim = {}, std::function<void(int fd)> afterReply = {})
        : reply(std::move(reply)), interim(std::move(interim)), afterReply(std::move(afterReply)) {}
    std::string reply;
    // Sent before the body is read, when the request expects it.
    std::string interim;
    // Called after the reply was written, with the connection still open;
    // the connection closes when it returns.
    std::function<void(int fd)> afterReply;
  };
  using Script = std::function<Answer(const SeenRequest& request)>;

  explicit ScriptedServer(Script script, const PackedAddress& local = Loopback4())
      : listener_(local), script_(std::move(script)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }
  const PackedAddress& Address() const { return listener_.address; }
  uint16_t Port() const { return PackedPort(listener_.address); }
  std::vector<SeenRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  void Serve() {
    while (!stop_) {
      if (!WaitReadable(listener_.fd.Get(), 20)) continue;
      Fd connection = listener_.Accept();
      if (!connection) continue;
      SeenRequest request;
      std::string input;
      char buffer[65536];
      for (int i = 0; i < 2000 && input.find("\r\n\r\n") == std::string::npos; ++i) {
        if (!WaitReadable(connection.Get(), 10)) continue;
        const ssize_t n = recv(connection.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        input.append(buffer, size_t(n));
      }
      const size_t end = input.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      request.head = input.substr(0, end);
      request.body = input.substr(end + 4);
      // A request that expects "100 Continue" learns of the interim reply
      // before its body is read; the script sees every other request whole.
      if (request.HasHeaderName("Expect")) WriteAll(connection.Get(), script_(request).interim);
      const size_t lengthAt = request.head.find("\r\nContent-Length: ");
      const size_t length =
          lengthAt == std::string::npos
              ? 0
              : ParseUInt(request.head.substr(lengthAt + 18, request.head.find("\r\n", lengthAt + 2) - lengthAt - 18));
      for (int i = 0; i < 2000 && request.body.size() < length; ++i) {
        if (!WaitReadable(connection.Get(), 10)) continue;
        const ssize_t n = recv(connection.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.body.append(buffer, size_t(n));
      }
      Answer answer = script_(request);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      WriteAll(connection.Get(), answer.reply);
      if (answer.afterReply) answer.afterReply(connection.Get());
    }
  }

  PlainListener listener_;
  Script script_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

// A pacer of the test's own loop in the place of the process-wide one.
class ScopedPacer {
 public:
  ScopedPacer() : previous_(ConnectionPacer::ReplaceInstance(&pacer)) {}
  ~ScopedPacer() { ConnectionPacer::ReplaceInstance(previous_); }
  ConnectionPacer pacer;

 private:
  ConnectionPacer* previous_;
};

struct ClientResult {
  NetErrorCode code = 1;
  std::string body;
  PropertyMap trailers;
  std::vector<uint32_t> statuses;  // final heads the caller saw
  std::vector<std::string> redirects;
  bool completed = false;
};

}  // namespace bh::test
