// The ACME client's exchange: log lines, replay nonces, signed requests,
// the judging of replies, the stop after a failure, and the http-01
// answer.
#include <cassert>
#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/json/JSONParsingException.h"
#include "base/json/JsonReader.h"
#include "base/json/JsonWriter.h"
#include "base/time/DateFormat.h"
#include "base/url/Url.h"
#include "core/app/ProcessEntry.h"
#include "core/registry/IEventLog.h"
#include "core/time/Clock.h"
#include "files/whole/WholeFileWrite.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "services/acme/AcmeClient.h"
#include "services/acme/AcmeKeys.h"
#include "services/acme/AcmeRules.h"
#include "web/front/ReplyWriters.h"
#include "web/front/RequestPath.h"

namespace bh {

// The steps below capture `this`: they run only as continuations of the
// client's pending step, through guard_ (see AcmeClient::Step).

void AcmeClient::LogThen(const std::string& text, Step then) {
  if (logPath_.empty()) {
    Soon(std::move(then));
    return;
  }
  const std::string line = FormatLocalDateTime(UnixTimeNow(), Seconds::Show, LeadingZero::Keep) + "  " + text + "\n";
  SetPending(WriteFileAsync(logPath_, line, kAppendOffset, "c", guard_.Resume([then = std::move(then)](uint32_t) { then(); })),
             Waiting::kWork);
}

void AcmeClient::ResetExchangeState() {
  for (uint32_t key : {acme::kHost, acme::kUpdatingHost, acme::kContactEmail, acme::kDirUrl, acme::kNonceGetCount,
                       acme::kNonce, acme::kChHttpToken, acme::kChHttpUrl, acme::kCertKeys}) {
    Set(Value(key), Value());
  }
}

void AcmeClient::RequestNonce(Step then) {
  const std::string url = GetRef(Value(acme::kDirectory)).GetMap().GetByName("newnonce").GetString();
  if (!IsValidHttpUrl(url)) {
    StopOnError("directory has invalid newNonce field");
    return;
  }
  const int64_t count = Get(Value(acme::kNonceGetCount)).ToInt64Or(0) + 1;
  Set(Value(acme::kNonceGetCount), Value(static_cast<long long>(count)));
  if (count > 4) {
    StopOnError("too many invalid nonces");
    return;
  }
  LogThen("updating nonce from " + url, [this, url, then = std::move(then)] {
    // The newNonce completion ends the nonce cycle, whatever the exchange
    // did: without a nonce the run stops there.
    SendRequest(Request::kNewNonce, url, std::string(), [this, then](Reply) { OnNonceUpdated(then); });
  });
}

void AcmeClient::OnNonceUpdated(Step then) {
  const std::string nonce = Text(acme::kNonce);
  if (nonce.empty()) {
    StopOnError("unable to get new nonce");
    return;
  }
  LogThen("updated nonce OK: " + SanitizeControlChars(nonce, LineBreaks::Replace, 4), std::move(then));
}

bool AcmeClient::TakeNonce(std::string& nonce, Step again) {
  nonce = Text(acme::kNonce);
  Set(Value(acme::kNonce), Value());
  if (!nonce.empty()) return true;
  RequestNonce(std::move(again));
  return false;
}

void AcmeClient::PostSigned(Request kind, const std::string& url, const std::string& nonce, const Value& payload,
                            const std::string& keyId, const std::string& logPrefix, bool logPayload,
                            ReplyHandler handler) {
  const RsaKeyParts key = GetRef(Value(acme::kKeys)).GetStringList();
  std::string jws = SignJws(url, nonce, payload, key, keyId);
  std::string text = logPrefix + url + " by posting:\n" + jws;
  if (logPayload) text += "\n\ninner payload:\n" + ToJson(payload);
  text += "\n";
  LogThen(text, [this, kind, url, jws = std::move(jws), handler]() mutable {
    SendRequest(kind, url, std::move(jws), handler);
  });
}

bool AcmeClient::AcceptReply(const Reply& reply, bool allowCreated, const char* prefix, const char* logPrefix,
                             Step next) {
  if (reply.code != 0) {
    StopOnError(std::string(prefix) + "network error: " + NetErrorText(reply.code) + ")");
    return false;
  }
  if (replyStatus_ != 200 && !(allowCreated && replyStatus_ == 201)) {
    StopOnError(std::string(prefix) + Int64ToString(replyStatus_ & 0xffffffff) + ")");
    return false;
  }
  LogThen(logPrefix + SanitizeControlChars(reply.body, LineBreaks::Keep, kKeepTabs) + "\n", std::move(next));
  return true;
}

bool AcmeClient::ParseReplyJson(const Reply& reply, Value& out, const char* what) {
  try {
    out = ParseJson(reply.body);
    return true;
  } catch (const JSONParsingException&) {
    StopOnError(std::string("invalid JSON in ") + what + " reply");
    return false;
  }
}

void AcmeClient::DownloadDirectory() {
  LogThen("download dirs from " + Text(acme::kDirUrl), [this] {
    SendRequest(Request::kDir, Text(acme::kDirUrl), std::string(),
                [this](Reply reply) { OnDirectoryReply(std::move(reply)); });
  });
}

void AcmeClient::FinishStop(const std::string& message) {
  if (message != lastReportedError_) {
    if (auto* log = CastTo<IEventLog>(GetAppObject())) {
      const std::string host = Text(acme::kHost);
      const std::string dirUrl = Text(acme::kDirUrl);
      log->Log(1, [host, dirUrl, message] {
        return "ACME update for host " + host + " failed with error " + message + " at " + dirUrl;
      });
    }
    lastReportedError_ = message;
  }
  const Value count = Get(Value(acme::kFailCount));
  PropertyMap changes;
  changes.Set(Value("last_attempt"), Value(static_cast<uint64_t>(UnixTimeNow())));
  changes.Set(Value("last_error"), Value(message));
  changes.Set(Value("fail_count"), Value(static_cast<uint32_t>(count.IsInteger() ? count.ToUInt32Or(0) + 1 : 1)));
  Set(Value(acme::kFailCount), changes.GetByName("fail_count"));
  UpdateStoredState(std::move(changes), [this] { NextHost(); });
}

std::pair<uint32_t, std::string> AcmeClient::ChallengeReply(const std::string& method, const std::string& target) {
  const std::pair<uint32_t, std::string> refused(400, std::string(CannedReplyBody(400)));
  if (method.size() != 3 || !EqualsNoCase(std::string_view(method), "GET")) return refused;
  const RequestPath parsed(target);
  const std::vector<std::string>& segments = parsed.segments;
  if (segments.size() <= 2) return refused;
  const std::string token = Text(acme::kChHttpToken);
  if (token.empty() || segments[2] != token) return refused;
  chHttpServed_ = 1;
  return {200, KeyAuthorization(token, GetRef(Value(acme::kKeys)).GetStringList())};
}

void AcmeClient::AnswerHttpChallenge(IHttpResponse* request) {
  assert(OnNetworkMainThread());
  if (!request) return;
  const HttpRequestHead& head = request->GetRequest();
  std::pair<uint32_t, std::string> reply = ChallengeReply(head.method, head.path);
  const uint32_t status = reply.first;
  SendPageReply(status, PropertyMap(), status == 200 ? "application/octet-stream" : "text/plain",
                std::move(reply.second), nullptr, request);
}

}  // namespace bh
