#pragma once
// Runs curl against a one-shot listener on loopback and captures the request
// it sends, so encoders and parsers can be compared with a real client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bh::testing {

struct CapturedRequest {
  bool ok = false;
  std::string head;  // request line and headers, up to the blank line
  std::string body;

  std::string RequestTarget() const {
    const size_t a = head.find(' ');
    const size_t b = head.find(' ', a + 1);
    return a == std::string::npos || b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
  }
  // The value of the first header of that name (exact case), or "".
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = head.find("\r\n", at + key.size());
    return head.substr(at + key.size(), end - at - key.size());
  }
};

inline bool CurlAvailable() { return std::system("curl --version >/dev/null 2>&1") == 0; }

// Listens on 127.0.0.1 (or ::1), starts curl with `args` followed by the
// address made from `urlFormat` (where "%PORT%" is replaced by the port),
// answers the first request with an empty 200 and returns what came in.
inline CapturedRequest CaptureCurlRequest(const std::vector<std::string>& args, std::string urlFormat,
                                          bool ipv6 = false) {
  CapturedRequest result;
  const int listener = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return result;
  sockaddr_storage addr{};
  socklen_t len;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return result;
  }
  const unsigned port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  const size_t at = urlFormat.find("%PORT%");
  if (at != std::string::npos) urlFormat.replace(at, 6, std::to_string(port));

  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "--max-time", "20", "--noproxy", "*"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(urlFormat);
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(listener);
    return result;
  }

  pollfd pfd{listener, POLLIN, 0};
  if (poll(&pfd, 1, 20000) == 1) {
    const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      std::string data;
      size_t need = std::string::npos;
      // Bounded: at most 1000 reads, each waiting at most 20 s.
      for (int i = 0; i < 1000; ++i) {
        const size_t headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos && need == std::string::npos) {
          result.head = data.substr(0, headEnd);
          const std::string length = result.Header("Content-Length");
          need = headEnd + 4 + (length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10));
        }
        if (need != std::string::npos && data.size() >= need) {
          result.body = data.substr(data.find("\r\n\r\n") + 4);
          result.ok = true;
          break;
        }
        pollfd cfd{conn, POLLIN, 0};
        if (poll(&cfd, 1, 20000) != 1) break;
        char buf[4096];
        const ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
      }
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
      close(conn);
    }
  }
  close(listener);
  int status;
  waitpid(pid, &status, 0);
  return result;
}

}  // namespace bh::testing
