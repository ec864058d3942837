#pragma once
// The server-name hook of server contexts: OpenSSL asks the session that owns
// a connection which context serves the name the client sent.
struct ssl_ctx_st;
struct ssl_st;

namespace bh {

// Answers of a handler, as OpenSSL's server-name callback takes them.
enum class ServerNameAnswer : int { kAccept = 0, kFatalAlert = 2 };

struct TlsServerNameHandler {
  // `name` is null when the client sent none.
  virtual ServerNameAnswer OnServerName(const char* name) = 0;

 protected:
  ~TlsServerNameHandler() = default;
};

// Installs the callback on a server context. A connection without a handler
// is aborted with a fatal alert.
void InstallServerNameCallback(ssl_ctx_st* ctx);
// Binds a connection to its handler (null unbinds).
void SetServerNameHandler(ssl_st* ssl, TlsServerNameHandler* handler);

}  // namespace bh
