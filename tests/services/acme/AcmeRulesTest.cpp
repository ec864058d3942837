#include "services/acme/AcmeRules.h"

#include <gtest/gtest.h>

#include "base/json/JsonReader.h"
#include "base/text/BaseEncoding.h"
#include "core/object/PropertyMap.h"

namespace bh {
namespace {

TEST(AcmeSettings, SiteLinesFollowServerLinesAndNamesIgnoreCase) {
  struct Case {
    const char* server;
    const char* site;
    const char* url;
    const char* email;
  } cases[] = {
      {"SERVER_URL: https://a/dir\r\n", "", "https://a/dir", ""},
      {"server_url:https://a/dir", "server_url: https://b/dir\n", "https://b/dir", ""},
      // An empty value in the site file takes the site out of ACME.
      {"server_url:https://a/dir", "server_url:\n", "", ""},
      {"server_url:https://a/dir\ncontact_email: x@a", "contact_email: me@b\r", "https://a/dir", "me@b"},
      {"  server_url  :  https://a/dir  \n\n", "other: 1\nserver_url_x: no", "https://a/dir", ""},
      {"server_url", "", "", ""},
  };
  for (const Case& c : cases) {
    const AcmeSiteSettings settings = ParseAcmeSettings(c.server, c.site);
    EXPECT_EQ(settings.serverUrl, c.url) << c.server << " | " << c.site;
    EXPECT_EQ(settings.contactEmail, c.email) << c.server << " | " << c.site;
  }
}

TEST(AcmeSchedule, BackoffGrowsByFailureCount) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 120},   {2, 120},   {3, 300},    {7, 300},     {8, 600},
                                                 {11, 600},  {12, 1200}, {19, 1200},  {20, 3600},   {25, 3600},
                                                 {26, 7200}, {39, 7200}, {40, 43200}, {1000, 43200}};
  for (const auto& [count, seconds] : cases) EXPECT_EQ(AcmeBackoffSeconds(count), seconds) << count;
}

TEST(AcmeSchedule, RenewalWindowIsAThirdOfTheLifetimeWithinFiveToThirtyDays) {
  constexpr int64_t kDay = 86400;
  const int64_t start = 1'700'000'000;
  struct Case {
    int64_t notBefore, notAfter;
    uint64_t now;
    RenewalVerdict verdict;
  } cases[] = {
      // 90 days: a 30-day window; now + window == end is still good.
      {start, start + 90 * kDay, uint64_t(start + 60 * kDay), RenewalVerdict::kKeep},
      {start, start + 90 * kDay, uint64_t(start + 60 * kDay + 1), RenewalVerdict::kExpiring},
      // 6 days: a third is 2 days, raised to 5.
      {start, start + 6 * kDay, uint64_t(start + kDay), RenewalVerdict::kKeep},
      {start, start + 6 * kDay, uint64_t(start + kDay + 1), RenewalVerdict::kExpiring},
      // Starting more than a day ahead counts as expiring; within a day it
      // is judged by the window.
      {start, start + 90 * kDay, uint64_t(start - kDay - 1), RenewalVerdict::kExpiring},
      {start, start + 90 * kDay, uint64_t(start - kDay), RenewalVerdict::kKeep},
      {start, start, uint64_t(start), RenewalVerdict::kInvalidRange},
      {0, 0, uint64_t(start), RenewalVerdict::kInvalidRange},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeCertificateDates(c.notBefore, c.notAfter, c.now), c.verdict) << c.notAfter << " " << c.now;
  }
}

TEST(AcmeState, LinesAreSortedAndClearedValuesStayAsEmptyEntries) {
  PropertyMap state;
  state.Set(Value("last_issue"), Value(uint64_t{1700000000}));
  state.Set(Value("fail_count"), Value());
  state.Set(Value("account_location"), Value("https://ca/acct/1"));
  state.Set(Value("last_error"), Value("bad"));
  state.Set(Value("ratio"), Value(2.5));
  state.Set(Value("count"), Value(int32_t{-3}));
  EXPECT_EQ(FormatAcmeState(state),
            "account_location:https://ca/acct/1\ncount:-3\nfail_count:\nlast_error:bad\nlast_issue:1700000000\n"
            "ratio:2.5\n");
}

TEST(AcmeState, KeyTextKeepsExactlyEightParts) {
  const RsaKeyParts key = {"\x01\x02", "\x01\x00\x01", "d", "p", "q", "dp", "dq", std::string("\xff\x00", 2)};
  const std::string text = AcmeKeyText(key);
  EXPECT_EQ(text.find('='), std::string::npos);
  EXPECT_EQ(ParseAcmeKeyText(text), key);
  EXPECT_TRUE(ParseAcmeKeyText("AQ,AQAB").empty());
  EXPECT_TRUE(ParseAcmeKeyText(text + ",AA").empty());
}

PropertyMap DecodedJson(const std::string& base64url) { return ParseJson(Base64UrlDecode(base64url)).GetMap(); }

TEST(AcmeJws, ProtectedHeaderCarriesJwkOrKidAndAnEmptyPayloadStaysEmpty) {
  const RsaKeyParts key = RsaGenerateKey();
  ASSERT_EQ(key.size(), 8u);
  PropertyMap payload;
  payload.Set(Value("termsOfServiceAgreed"), Value::Bool(true));

  const PropertyMap withJwk = ParseJson(SignJws("https://ca/new-acct", "n1", Value(payload), key, "")).GetMap();
  const PropertyMap header = DecodedJson(withJwk.GetByName("protected").GetString());
  EXPECT_EQ(header.GetByName("alg").GetString(), "RS256");
  EXPECT_EQ(header.GetByName("nonce").GetString(), "n1");
  EXPECT_EQ(header.GetByName("url").GetString(), "https://ca/new-acct");
  EXPECT_TRUE(header.GetByName("kid").IsEmpty());
  const PropertyMap& jwk = header.GetByName("jwk").GetMap();
  EXPECT_EQ(jwk.GetByName("kty").GetString(), "RSA");
  EXPECT_EQ(Base64UrlDecode(jwk.GetByName("n").GetString()), key[0]);
  EXPECT_EQ(jwk.GetByName("e").GetString(), "AQAB");
  EXPECT_TRUE(DecodedJson(withJwk.GetByName("payload").GetString()).GetByName("termsOfServiceAgreed").IsTrue());
  EXPECT_EQ(Base64UrlDecode(withJwk.GetByName("signature").GetString()).size(), 256u);

  const PropertyMap withKid =
      ParseJson(SignJws("https://ca/authz/1", "n2", Value(""), key, "https://ca/acct/7")).GetMap();
  const PropertyMap kidHeader = DecodedJson(withKid.GetByName("protected").GetString());
  EXPECT_EQ(kidHeader.GetByName("kid").GetString(), "https://ca/acct/7");
  EXPECT_TRUE(kidHeader.GetByName("jwk").IsEmpty());
  EXPECT_EQ(withKid.GetByName("payload").GetString(), "");
  // The same input signs to the same bytes (PKCS #1 v1.5 is deterministic),
  // and an empty map is not an empty payload.
  EXPECT_EQ(SignJws("https://ca/authz/1", "n2", Value(""), key, "https://ca/acct/7"),
            SignJws("https://ca/authz/1", "n2", Value(""), key, "https://ca/acct/7"));
  const PropertyMap emptyMap = ParseJson(SignJws("u", "n", Value(PropertyMap()), key, "k")).GetMap();
  EXPECT_EQ(Base64UrlDecode(emptyMap.GetByName("payload").GetString()), "{\n}");

  const RsaKeyParts publicOnly(key.begin(), key.begin() + 2);
  EXPECT_EQ(ParseJson(SignJws("u", "n", Value(""), publicOnly, "k")).GetMap().GetByName("signature").GetString(), "");
}

TEST(AcmeJws, ThumbprintFollowsTheCanonicalJwk) {
  // The example key of RFC 7638 section 3.1.
  const RsaKeyParts key = {
      Base64UrlDecode(
          "0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFFxuhDR1L6tSoc_BJECPebWKRX"
          "jBZCiFV4n3oknjhMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQR0_FDW2QvzqY368QQMicAt"
          "aSqzs8KJZgnYb9c7d0zgdAZHzu6qMQvRL5hajrn1n91CbOpbISD08qNLyrdkt-bFTWhAI4vMQFh6WeZu0fM4lFd2NcRwr3XP"
          "ksINHaQ-G_xBniIqbw0Ls1jF44-csFCur-kEgU8awapJzKnqDKgw"),
      Base64UrlDecode("AQAB")};
  EXPECT_EQ(Base64UrlEncode(JwkThumbprint(key)), "NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs");
  EXPECT_EQ(KeyAuthorization("tok", key), "tok.NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs");
  EXPECT_EQ(JwkThumbprint({"n"}), "");
}

Value Authorization(std::initializer_list<PropertyMap> challenges) {
  ValueList list;
  for (const PropertyMap& c : challenges) list.push_back(Value(c));
  PropertyMap body;
  body.Set(Value("challenges"), Value(std::move(list)));
  return Value(std::move(body));
}

PropertyMap Challenge(const std::string& type, const std::string& token, const std::string& status = "pending") {
  PropertyMap c;
  c.Set(Value("type"), Value(type));
  c.Set(Value("token"), Value(token));
  c.Set(Value("url"), Value("https://ca/chall/" + type));
  c.Set(Value("status"), Value(status));
  return c;
}

TEST(AcmeChallenge, TheFirstHttpChallengeWithAUsableTokenIsChosen) {
  HttpChallengeChoice chosen =
      ChooseHttpChallenge(Authorization({Challenge("dns-01", "aaaa"), Challenge("HTTP-01", "bbbb")}));
  EXPECT_TRUE(chosen.found);
  EXPECT_EQ(chosen.token, "bbbb");
  EXPECT_EQ(chosen.url, "https://ca/chall/HTTP-01");

  chosen = ChooseHttpChallenge(Authorization({Challenge("http-01", ""), Challenge("http-01", "cccc")}));
  EXPECT_EQ(chosen.token, "cccc");
  EXPECT_FALSE(ChooseHttpChallenge(Authorization({Challenge("http-01", ""), Challenge("http-01", "")})).found);
  EXPECT_FALSE(ChooseHttpChallenge(Value("not an object")).found);

  // 256 bytes of base64url pass; 257, padding, or a path character do not.
  EXPECT_TRUE(ChooseHttpChallenge(Authorization({Challenge("http-01", std::string(256, 'A'))})).found);
  EXPECT_FALSE(ChooseHttpChallenge(Authorization({Challenge("http-01", std::string(257, 'A'))})).found);
  EXPECT_FALSE(ChooseHttpChallenge(Authorization({Challenge("http-01", "AAAA==")})).found);
  EXPECT_FALSE(ChooseHttpChallenge(Authorization({Challenge("http-01", "../x")})).found);
  PropertyMap badUrl = Challenge("http-01", "AAAA");
  badUrl.Set(Value("url"), Value("ftp://ca/x"));
  EXPECT_FALSE(ChooseHttpChallenge(Authorization({badUrl})).found);
}

TEST(AcmeChallenge, BadStatusTextCarriesTheCutErrorDetail) {
  PropertyMap c = Challenge("http-01", "AAAA", "processing");
  HttpChallengeChoice chosen = ChooseHttpChallenge(Authorization({c}));
  EXPECT_EQ(BadChallengeStatusText(chosen), "bad challenge status (processing)");
  PropertyMap error;
  error.Set(Value("type"), Value("urn:ietf:params:acme:error:connection"));
  error.Set(Value("detail"), Value("line\none" + std::string(600, 'x')));
  c.Set(Value("status"), Value("invalid"));
  c.Set(Value("error"), Value(error));
  chosen = ChooseHttpChallenge(Authorization({c}));
  const std::string text = BadChallengeStatusText(chosen);
  EXPECT_EQ(text.rfind("bad challenge status (invalid)  urn:ietf:params:acme:error:connection  line_one", 0), 0u);
  EXPECT_EQ(text.size(),
            std::string("bad challenge status (invalid)  urn:ietf:params:acme:error:connection  ").size() + 512);
}

}  // namespace
}  // namespace bh
