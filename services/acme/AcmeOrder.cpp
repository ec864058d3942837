// The ACME client's order flow (RFC 8555 section 7): directory, account,
// order, http-01 authorization, finalize with a signing request, polling
// and download. Authorizations, orders and certificates are fetched with
// POST-as-GET (section 6.3), the only form ACME servers accept for them.
#include "base/json/JSONParsingException.h"
#include "base/json/JsonReader.h"
#include "base/json/JsonWriter.h"
#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "core/time/Clock.h"
#include "crypto/Certificate.h"
#include "net/NetError.h"
#include "services/acme/AcmeClient.h"
#include "services/acme/AcmeKeys.h"
#include "services/acme/AcmeRules.h"

namespace bh {

// The steps below capture `this`: they run only as continuations of the
// client's pending step, through guard_ (see AcmeClient::Step).

namespace {

// A run polls the authorization and the order at most this often (every 2
// to 4 seconds), so one stuck order ends as a failure and the other sites'
// renewals go on.
constexpr uint32_t kMaxPolls = 100;

bool IsPendingOrderStatus(std::string_view status) {
  return EqualsNoCase(status, "processing") || EqualsNoCase(status, "pending") || EqualsNoCase(status, "ready");
}

}  // namespace

void AcmeClient::OnDirectoryReply(Reply reply) {
  if (reply.code != 0) {
    StopOnError("could not download directory: " + NetErrorText(reply.code));
    return;
  }
  Value directory;
  try {
    directory = ParseJson(reply.body, TopLevelKeys::LowerCase);
  } catch (const JSONParsingException&) {
    StopOnError("invalid JSON in dir reply");
    return;
  }
  Set(Value(acme::kDirectory), Value(directory.GetMap()));
  LogThen("downloaded directory OK:\n" + SanitizeControlChars(reply.body, LineBreaks::Keep, kKeepTabs) + "\n",
          [this] { CreateAccount(); });
}

void AcmeClient::CreateAccount() {
  std::string nonce;
  if (!TakeNonce(nonce, [this] { CreateAccount(); })) return;
  const std::string url = GetRef(Value(acme::kDirectory)).GetMap().GetByName("newaccount").GetString();
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid newAccount directory field");
    return;
  }
  EnsureAccountKey();
  StringList contact;
  const std::string email = Text(acme::kContactEmail);
  if (!email.empty()) contact.push_back(SanitizeControlChars("mailto:" + email, LineBreaks::Replace, 4));
  PropertyMap payload;
  payload.Set(Value("termsOfServiceAgreed"), Value::Bool(true));
  payload.Set(Value("contact"), Value(std::move(contact)));
  PostSigned(Request::kCreateAccount, url, nonce, Value(std::move(payload)), std::string(), "creating account at ",
             true, [this](Reply reply) { OnCreateAccountReply(std::move(reply)); });
}

void AcmeClient::OnCreateAccountReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, true, "bad response to createAccount request (", "got create account result:\n",
              [this, shared] { ParseCreateAccountResult(*shared); });
}

void AcmeClient::ParseCreateAccountResult(const Reply& reply) {
  Value body;
  if (!ParseReplyJson(reply, body, "createAccount")) return;
  const std::string& status = body.GetMap().GetByName("status").GetString();
  if (status.size() != 5 || !EqualsNoCase(std::string_view(status), "valid")) {
    StopOnError("unable to create account (status=" + PeerTextForError(status, 256) + ")");
    return;
  }
  Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
  Set(Value(acme::kAccountLocation), replyHeaders_.GetByName("location"));
  if (Text(acme::kAccountLocation).empty()) {
    StopOnError("createAccount reply missing account location");
    return;
  }
  PropertyMap changes;
  changes.Set(Value("account_location"), Value(Text(acme::kAccountLocation)));
  changes.Set(Value("acct_rsa_key"), Value(AcmeKeyText(GetRef(Value(acme::kKeys)).GetStringList())));
  UpdateStoredState(std::move(changes), [this] { PlaceOrder(); });
}

void AcmeClient::PlaceOrder() {
  std::string nonce;
  if (!TakeNonce(nonce, [this] { PlaceOrder(); })) return;
  const std::string url = GetRef(Value(acme::kDirectory)).GetMap().GetByName("neworder").GetString();
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid newOrder directory field");
    return;
  }
  PropertyMap identifier;
  identifier.Set(Value("type"), Value("dns"));
  identifier.Set(Value("value"), Get(Value(acme::kHost)));
  PropertyMap payload;
  payload.Set(Value("identifiers"), Value(MapList{std::move(identifier)}));
  PostSigned(Request::kNewOrder, url, nonce, Value(std::move(payload)), Text(acme::kAccountLocation),
             "placing order at ", true, [this](Reply reply) { OnPlaceOrderReply(std::move(reply)); });
}

void AcmeClient::OnPlaceOrderReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, true, "bad response to place order request (", "got place order result:\n",
              [this, shared] { ParsePlaceOrderResult(*shared); });
}

void AcmeClient::ParsePlaceOrderResult(const Reply& reply) {
  Value body;
  if (!ParseReplyJson(reply, body, "newOrder")) return;
  const PropertyMap& order = body.GetMap();
  Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
  Set(Value(acme::kOrderLocation), replyHeaders_.GetByName("location"));
  Set(Value(acme::kOrderFinalize), order.GetByName("finalize"));
  const Value& authorizations = order.GetByName("authorizations");
  if (authorizations.Type() == ValueType::List) {
    const ValueList& list = authorizations.GetList();
    Set(Value(acme::kOrderAuthorization), list.empty() ? Value() : list.front());
  } else {
    Set(Value(acme::kOrderAuthorization), authorizations);
  }
  GetChallenges();
}

void AcmeClient::GetChallenges() {
  if (chHttpServed_ == 1) {
    chHttpServed_ = 2;
    LogThen("responded to challenge", [this] { GetChallenges(); });
    return;
  }
  std::string nonce;
  if (!TakeNonce(nonce, [this] { GetChallenges(); })) return;
  const std::string url = Text(acme::kOrderAuthorization);
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid order authorization url");
    return;
  }
  const std::string jws = SignJws(url, nonce, Value(std::string()), GetRef(Value(acme::kKeys)).GetStringList(),
                                  Text(acme::kAccountLocation));
  LogThen("get challenges from " + url + " using POST-as-GET request", [this, url, jws] {
    SendRequest(Request::kOrderAuth, url, jws, [this](Reply reply) { OnOrderAuthReply(std::move(reply)); });
  });
}

void AcmeClient::OnOrderAuthReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, false, "bad response to order auth request (", "got response to get challenges:\n",
              [this, shared] { ParseChallenges(*shared); });
}

void AcmeClient::ParseChallenges(const Reply& reply) {
  Value body;
  if (!ParseReplyJson(reply, body, "order auth")) return;
  // Each signed reply carries the nonce of the next request.
  Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
  const HttpChallengeChoice challenge = ChooseHttpChallenge(body);
  if (!challenge.found) {
    StopOnError("missing or invalid challenge token or URL");
    return;
  }
  if (EqualsNoCase(std::string_view(challenge.status), "valid")) {
    Set(Value(acme::kChHttpToken), Value());
    Set(Value(acme::kChHttpUrl), Value());
    Finalize();
    return;
  }
  if (EqualsNoCase(std::string_view(challenge.status), "pending")) {
    if (!Text(acme::kChHttpToken).empty()) {
      if (++pollCount_ > kMaxPolls) {
        StopOnError("challenge still pending after " + std::to_string(kMaxPolls) + " polls");
        return;
      }
      After(4000, [this] { GetChallenges(); });
      return;
    }
    Set(Value(acme::kChHttpToken), Value(challenge.token));
    Set(Value(acme::kChHttpUrl), Value(challenge.url));
    AcceptChallenge();
    return;
  }
  StopOnError(BadChallengeStatusText(challenge));
}

void AcmeClient::AcceptChallenge() {
  std::string nonce;
  if (!TakeNonce(nonce, [this] { AcceptChallenge(); })) return;
  const std::string url = Text(acme::kChHttpUrl);
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid challenge url");
    return;
  }
  PostSigned(Request::kAcceptChallenge, url, nonce, Value(PropertyMap()), Text(acme::kAccountLocation),
             "accepting challenge at ", false, [this](Reply reply) { OnAcceptChallengeReply(std::move(reply)); });
}

void AcmeClient::OnAcceptChallengeReply(Reply reply) {
  AcceptReply(reply, false, "bad response to accept challenge request (", "got response to accept challenge:\n",
              [this] {
                Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
                After(2000, [this] { GetChallenges(); });
              });
}

void AcmeClient::Finalize() {
  std::string nonce;
  if (!TakeNonce(nonce, [this] { Finalize(); })) return;
  const std::string url = Text(acme::kOrderFinalize);
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid order finalize url");
    return;
  }
  RsaKeyParts key = RsaGenerateKey();
  // The name goes into the subjectAltName too: ACME servers certify the
  // names listed there and refuse a request without them.
  const std::string request = MakeCertificateRequest(Text(acme::kHost), key, RequestAltName::kDnsName);
  Set(Value(acme::kCertKeys), Value(StringList(std::move(key))));
  PropertyMap payload;
  payload.Set(Value("csr"), Value(Base64UrlEncode(request)));
  PostSigned(Request::kFinalize, url, nonce, Value(std::move(payload)), Text(acme::kAccountLocation),
             "starting finalize at ", true, [this](Reply reply) { OnFinalizeReply(std::move(reply)); });
}

void AcmeClient::OnFinalizeReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, false, "bad response to finalize request (", "got response to finalize request:\n",
              [this, shared] { ParseFinalizeResult(*shared); });
}

void AcmeClient::ParseFinalizeResult(const Reply& reply) {
  Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
  Value body;
  if (!ParseReplyJson(reply, body, "finalize")) return;
  const std::string& status = body.GetMap().GetByName("status").GetString();
  if (IsPendingOrderStatus(status)) {
    After(3000, [this] { PollOrderStatus(); });
  } else if (EqualsNoCase(std::string_view(status), "valid")) {
    PollOrderStatus();
  } else {
    StopOnError("bad finalize status (" + PeerTextForError(status, 32) + ")");
  }
}

void AcmeClient::PollOrderStatus() {
  std::string nonce;
  if (!TakeNonce(nonce, [this] { PollOrderStatus(); })) return;
  const std::string url = Text(acme::kOrderLocation);
  if (!IsValidHttpUrl(url)) {
    StopOnError("invalid order status url");
    return;
  }
  const std::string jws = SignJws(url, nonce, Value(std::string()), GetRef(Value(acme::kKeys)).GetStringList(),
                                  Text(acme::kAccountLocation));
  LogThen("polling for completion at " + url + " using POST-as-GET request", [this, url, jws] {
    SendRequest(Request::kOrderStatus, url, jws, [this](Reply reply) { OnOrderStatusReply(std::move(reply)); });
  });
}

void AcmeClient::OnOrderStatusReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, false, "bad response to order status request (", "got response to completion polling request:\n",
              [this, shared] { ParseOrderStatus(*shared); });
}

void AcmeClient::ParseOrderStatus(const Reply& reply) {
  Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
  Value body;
  if (!ParseReplyJson(reply, body, "order status")) return;
  const PropertyMap& order = body.GetMap();
  const std::string& status = order.GetByName("status").GetString();
  if (IsPendingOrderStatus(status)) {
    if (++pollCount_ > kMaxPolls) {
      StopOnError("order still " + PeerTextForError(status, 32) + " after " + std::to_string(kMaxPolls) + " polls");
      return;
    }
    After(3000, [this] { PollOrderStatus(); });
  } else if (EqualsNoCase(std::string_view(status), "valid")) {
    const std::string& url = order.GetByName("certificate").GetString();
    if (!IsValidHttpUrl(url)) {
      StopOnError("invalid certificate download url");
      return;
    }
    DownloadCertificate(url);
  } else {
    StopOnError("bad order status (" + PeerTextForError(status, 32) + ")");
  }
}

void AcmeClient::DownloadCertificate(const std::string& url) {
  std::string nonce;
  if (!TakeNonce(nonce, [this, url] { DownloadCertificate(url); })) return;
  const std::string jws = SignJws(url, nonce, Value(std::string()), GetRef(Value(acme::kKeys)).GetStringList(),
                                  Text(acme::kAccountLocation));
  LogThen("download cert from " + url + " using POST-as-GET request", [this, url, jws] {
    SendRequest(Request::kDownloadCert, url, jws, [this](Reply reply) { OnDownloadCertReply(std::move(reply)); });
  });
}

void AcmeClient::OnDownloadCertReply(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  AcceptReply(*shared, false, "bad response to download cert request (", "got response to download cert request:\n",
              [this, shared] {
                Set(Value(acme::kNonce), replyHeaders_.GetByName("replay-nonce"));
                PropertyMap changes;
                changes.Set(Value("last_issue"), Value(static_cast<uint64_t>(UnixTimeNow())));
                UpdateStoredState(std::move(changes), [this, shared] { CheckDownloadedCertificate(shared->body); });
              });
}

}  // namespace bh
