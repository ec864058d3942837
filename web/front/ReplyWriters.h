#pragma once
// The replies every request of a site ends with: one general writer that
// merges the caller's headers with the standard ones and adds the session
// cookie, and canned replies for redirects and errors. Main thread.
//
// A request reference is the request's IHttpResponse (the usual case; it
// is closed after the reply) or the server connection itself (it is told
// the reply is finished). A session reference is the visitor's session
// object or null; its site is its owner's owner.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"

namespace bh {

// "Brindlehost/1.25".
const std::string& ServerHeaderValue();

// Sends status, headers (the caller's over "Content-Type" and "Server"),
// the session cookie when the session asks for it, and the whole body.
void SendPageReply(uint32_t status, const PropertyMap& headers, std::string_view contentType, std::string body,
                   IObj* session, IObj* request);

// The "Set-Cookie" value for a session identifier: "sid=" and the id in
// lower-case base 32, the Domain part when `domain` (trimmed) is not
// empty, "; Path=/; HttpOnly" and "; secure" when `secure`.
std::string FormatSessionCookie(std::string_view sessionId, std::string_view domain, bool secure);

// The canned replies: the body is the status text with CR LF, content type
// "text/plain". They empty the caller's reference and release it once the
// reply is handed over. Only the redirects carry the session cookie.
void SendMovedPermanentlyReplyTo(InterfacePtr<IObj> request, std::string_view location, IObj* session);
void SendFoundReplyTo(InterfacePtr<IObj> request, std::string_view location, IObj* session);
void SendCannedReplyTo(InterfacePtr<IObj> request, uint32_t status);

template <class I>
void SendMovedPermanentlyReply(InterfacePtr<I>&& request, std::string_view location, IObj* session) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendMovedPermanentlyReplyTo(std::move(held), location, session);
}
template <class I>
void SendFoundReply(InterfacePtr<I>&& request, std::string_view location, IObj* session) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendFoundReplyTo(std::move(held), location, session);
}
template <class I>
void SendBadRequest(InterfacePtr<I>&& request) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendCannedReplyTo(std::move(held), 400);
}
template <class I>
void SendNoPermissionReply(InterfacePtr<I>&& request) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendCannedReplyTo(std::move(held), 403);
}
template <class I>
void SendNotFoundReply(InterfacePtr<I>&& request) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendCannedReplyTo(std::move(held), 404);
}
template <class I>
void SendServerErrorReply(InterfacePtr<I>&& request) {
  InterfacePtr<IObj> held(request);
  request = nullptr;
  SendCannedReplyTo(std::move(held), 500);
}

// A small self-contained HTML page in the built-in look for an error reply
// that has no page of the site's templates: the status line as heading and
// `text` (escaped) below it.
std::string MinimalErrorPage(uint32_t status, std::string_view text);

// The body of a canned reply ("404 not found\r\n" ...); empty for a status
// without one.
std::string_view CannedReplyBody(uint32_t status);

// < > & ' " become entities, bytes 0-31 one blank; every other byte stays.
std::string EscapeHtmlAttribute(std::string_view text);

}  // namespace bh
