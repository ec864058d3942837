#include "net/http/WebSocketReply.h"

#include "base/text/BaseEncoding.h"
#include "crypto/Digest.h"

namespace bh {

HttpReplyHead MakeWebSocketReplyHead(const HttpRequestHead& request) {
  HttpReplyHead head;
  head.status = 101;
  head.version = request.version;
  head.contentLength = -1;
  head.headers["Upgrade"] = "websocket";
  head.headers["Connection"] = "Upgrade";
  const std::string proof =
      std::string(request.Find("sec-websocket-key").value_or(std::string_view())) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  head.headers["Sec-WebSocket-Accept"] = Base64Encode(Sha1Digest(proof));
  return head;
}

}  // namespace bh
