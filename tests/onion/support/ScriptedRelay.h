#pragma once
// A relay stand-in for link tests: a TLS server on a loopback port whose
// side of the conversation a test writes as a script, run on a thread of
// its own with blocking reads (each bounded by a receive time-out).
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "net/tls/CertificateAndKey.h"
#include "onion/link/Cells.h"
#include "tests/net/NetTestSupport.h"

namespace bh::test {

class ScriptedRelay {
 public:
  using Script = std::function<void(ScriptedRelay&)>;

  // A server context of plain OpenSSL for the relay's throw-away certificate.
  explicit ScriptedRelay(const CertificateAndKey& credentials) : context_(SSL_CTX_new(TLS_server_method())) {
    const std::string& cert = credentials.certificates.front();
    SSL_CTX_use_certificate_ASN1(context_, static_cast<int>(cert.size()),
                                 reinterpret_cast<const unsigned char*>(cert.data()));
    SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA, context_, reinterpret_cast<const unsigned char*>(credentials.privateKey.data()),
                                static_cast<long>(credentials.privateKey.size()));
  }
  ~ScriptedRelay() {
    Join();
    SSL_CTX_free(context_);
  }

  const PackedAddress& Address() const { return listener_.address; }

  void Run(Script script) {
    Join();
    thread_ = std::thread([this, script = std::move(script)] {
      Fd connection = listener_.Accept();
      if (!connection) return;
      fd_ = connection.Get();
      timeval limit{10, 0};
      setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ssl_ = SSL_new(context_);
      SSL_set_fd(ssl_, connection.Get());
      if (SSL_accept(ssl_) == 1) script(*this);
      // The connection stays until the test lets it go, so that its end
      // is not mistaken for part of the script.
      {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(20), [this] { return release_; });
      }
      SSL_free(ssl_);
      ssl_ = nullptr;
    });
  }
  void Join() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    if (thread_.joinable()) thread_.join();
    release_ = false;
  }

  // Exactly `count` bytes, or fewer when the link closed or went quiet.
  std::string Read(size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
      const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min(sizeof buffer, count - bytes.size())));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  // Whether the link closed: nothing more arrives.
  bool ReadsEnd() {
    char byte;
    return SSL_read(ssl_, &byte, 1) <= 0;
  }
  void Write(const std::string& bytes) {
    if (!bytes.empty()) SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
  }
  void WriteCell(uint32_t circId, uint8_t command, const std::string& payload, CircIdWidth width) {
    std::string bytes;
    if (AppendCell(bytes, circId, command, payload, width)) Write(bytes);
  }
  // Blocks the script until the test calls Resume (bounded).
  void Pause() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, std::chrono::seconds(20), [this] { return resumes_ > 0 || release_; });
    if (resumes_ > 0) --resumes_;
  }
  void Resume() {
    {
      std::lock_guard lock(mutex_);
      ++resumes_;
    }
    released_.notify_all();
  }
  // An orderly close: TLS close_notify, then the TCP end of sending.
  void Shutdown() {
    SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  SSL_CTX* context_;
  PlainListener listener_;
  std::thread thread_;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int resumes_ = 0;
};

}  // namespace bh::test
