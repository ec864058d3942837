#include "web/front/ReplyWriters.h"

#include <cassert>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "core/object/IObj.h"
#include "core/object/IProp.h"
#include "core/registry/AppIdentity.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpReplyHead.h"
#include "net/http/HttpStatusText.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHttpResponse.h"
#include "web/access/SessionRecord.h"
#include "web/front/FrontKeys.h"

namespace bh {

namespace {

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// The cookie the session wants sent, or empty.
std::string SessionCookieFor(IObj* session) {
  auto* sessionProps = CastTo<IProp>(session);
  if (!sessionProps || !sessionProps->Get(Value(front::kPushCookie)).IsTrue()) return std::string();
  InterfacePtr<IProp> site(SiteOfSession(session));
  // A session outside any site sends no cookie: there is no domain or
  // HTTPS rule to write it with.
  if (!site) return std::string();
  const Value settings = site->Get(Value(front::kServerSettings));
  const std::string& domain = settings.GetMap().GetByName("cookie_domain").GetString();
  const bool secure = site->Get(Value(front::kSslRedir)).IsTrue();
  return FormatSessionCookie(sessionProps->Get(Value(front::kName)).GetString(), domain, secure);
}

const char* CannedText(uint32_t status) {
  switch (status) {
    case 301: return "301 moved permanently\r\n";
    case 302: return "302 found\r\n";
    case 400: return "400 bad request\r\n";
    case 403: return "403 no permission\r\n";
    case 404: return "404 not found\r\n";
    case 500: return "500 server error\r\n";
    default: return "";
  }
}

void SendRedirect(InterfacePtr<IObj> request, uint32_t status, std::string_view location, IObj* session) {
  PropertyMap headers;
  headers.Set(Value("Location"), Value(location));
  SendPageReply(status, headers, "text/plain", CannedText(status), session, request.Get());
}

}  // namespace

const std::string& ServerHeaderValue() {
  static const std::string value = GetAppName() + "/1.25";
  return value;
}

std::string FormatSessionCookie(std::string_view sessionId, std::string_view domain, bool secure) {
  std::string cookie = "sid=" + Base32Encode(sessionId);
  domain = TrimControls(domain);
  if (!domain.empty()) {
    cookie += "; Domain=";
    cookie += domain;
  }
  cookie += "; Path=/; HttpOnly";
  if (secure) cookie += "; secure";
  return cookie;
}

void SendPageReply(uint32_t status, const PropertyMap& headers, std::string_view contentType, std::string body,
                   IObj* session, IObj* request) {
  assert(OnNetworkMainThread());
  HttpReplyHead head;
  head.status = status;
  head.headers["Content-Type"] = std::string(contentType);
  head.headers["Server"] = ServerHeaderValue();
  for (const auto& [name, value] : headers) {
    if (name.Type() != ValueType::String) continue;
    head.headers[name.GetString()] = value.GetString();
  }
  if (std::string cookie = SessionCookieFor(session); !cookie.empty()) head.headers["Set-Cookie"] = std::move(cookie);
  head.contentLength = static_cast<int64_t>(body.size());

  InterfacePtr<IHttpResponse> response(request);
  IHTTPRequestSocket* connection = response ? response->GetConnection() : CastTo<IHTTPRequestSocket>(request);
  if (connection) {
    connection->SendReply(std::move(head), std::move(body));
    connection->EndReply(HttpTrailers());
  }
  if (response) {
    response->Close();
  } else if (connection) {
    connection->FinishReply();
  }
}

void SendMovedPermanentlyReplyTo(InterfacePtr<IObj> request, std::string_view location, IObj* session) {
  SendRedirect(std::move(request), 301, location, session);
}

void SendFoundReplyTo(InterfacePtr<IObj> request, std::string_view location, IObj* session) {
  SendRedirect(std::move(request), 302, location, session);
}

void SendCannedReplyTo(InterfacePtr<IObj> request, uint32_t status) {
  assert(OnNetworkMainThread());
  SendPageReply(status, PropertyMap(), "text/plain", CannedText(status), nullptr, request.Get());
}

std::string_view CannedReplyBody(uint32_t status) { return CannedText(status); }

std::string MinimalErrorPage(uint32_t status, std::string_view text) {
  std::string heading = UIntToString(status);
  if (const std::string reason = HttpStatusText(static_cast<int32_t>(status)); !reason.empty()) heading += " " + reason;
  heading = EscapeHtmlAttribute(heading);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         heading +
         "</title>\n<style>body{margin:0;font-family:sans-serif;line-height:1.5;color:#222;background:#fff}"
         "main{max-width:60em;margin:0 auto;padding:0.5em 1em}a{color:#0645ad}</style>\n</head>\n"
         "<body>\n<main>\n<h1>" +
         heading + "</h1>\n<p>" + EscapeHtmlAttribute(text) +
         "</p>\n<p>Return to the <a href=\"/\">home page</a>.</p>\n</main>\n</body>\n</html>\n";
}

std::string EscapeHtmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      default: out += static_cast<unsigned char>(c) < 32 ? ' ' : c; break;
    }
  }
  return out;
}

}  // namespace bh
