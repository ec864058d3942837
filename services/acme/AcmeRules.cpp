#include "services/acme/AcmeRules.h"

#include <algorithm>

#include "base/json/JsonWriter.h"
#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/url/Url.h"
#include "crypto/Certificate.h"
#include "crypto/Digest.h"

namespace bh {

namespace {

constexpr size_t kMaxChallengeToken = 256;

// Splits at LF, CR or CR LF.
template <class Fn>
void ForEachAcmeLine(std::string_view text, Fn&& fn) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    fn(text.substr(at, end - at));
    if (end >= text.size()) break;
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace

AcmeSiteSettings ParseAcmeSettings(std::string_view serverText, std::string_view siteText) {
  AcmeSiteSettings settings;
  const std::string text = std::string(serverText) + "\n" + std::string(siteText);
  ForEachAcmeLine(text, [&](std::string_view line) {
    line = TrimBlankBytes(line);
    if (line.empty()) return;
    const size_t colon = line.find(':');
    const std::string_view name = TrimBlankBytes(line.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : TrimBlankBytes(line.substr(colon + 1));
    if (EqualsNoCase(std::string_view(name), "server_url")) settings.serverUrl = std::string(value);
    if (EqualsNoCase(std::string_view(name), "contact_email")) settings.contactEmail = std::string(value);
  });
  return settings;
}

uint32_t AcmeBackoffSeconds(uint32_t failCount) noexcept {
  if (failCount <= 2) return 120;
  if (failCount <= 7) return 300;
  if (failCount <= 11) return 600;
  if (failCount <= 19) return 1200;
  if (failCount <= 25) return 3600;
  if (failCount <= 39) return 7200;
  return 43200;
}

RenewalVerdict JudgeCertificateDates(int64_t notBefore, int64_t notAfter, uint64_t now) noexcept {
  if (notBefore >= notAfter) return RenewalVerdict::kInvalidRange;
  const int64_t current = static_cast<int64_t>(now);
  if (notBefore > current + 86400) return RenewalVerdict::kExpiring;
  const int64_t window = std::clamp<int64_t>((notAfter - notBefore) / 3, 432000, 2592000);
  return current + window > notAfter ? RenewalVerdict::kExpiring : RenewalVerdict::kKeep;
}

std::string AcmeStateValueText(const Value& value) {
  switch (value.Type()) {
    case ValueType::String:
      return value.GetString();
    case ValueType::Double:
      return FormatDecimal(value.AsDouble(), 0, 5);
    case ValueType::Int32:
    case ValueType::Int64:
      return Int64ToString(value.ToInt64Or(0));
    case ValueType::UInt32:
    case ValueType::UInt64:
      return UInt64ToString(value.ToUInt64Or(0));
    default:
      return std::string();
  }
}

std::string FormatAcmeState(const PropertyMap& entries) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [key, value] : entries) {
    if (key.Type() != ValueType::String) continue;
    lines.emplace_back(key.GetString(), AcmeStateValueText(value));
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& [name, value] : lines) text += name + ":" + value + "\n";
  return text;
}

std::string AcmeKeyText(const RsaKeyParts& key) {
  std::string text;
  for (size_t i = 0; i < key.size(); ++i) {
    if (i) text += ",";
    text += Base64UrlEncode(key[i]);
  }
  return text;
}

RsaKeyParts ParseAcmeKeyText(std::string_view text) {
  RsaKeyParts parts;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    parts.push_back(Base64UrlDecode(text.substr(at, comma == std::string_view::npos ? text.npos : comma - at)));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (parts.size() != kRsaPrivateKeyParts) parts.clear();
  return parts;
}

std::string SignJws(const std::string& url, const std::string& nonce, const Value& payload, const RsaKeyParts& key,
                    const std::string& keyId) {
  PropertyMap header;
  header.Set(Value("alg"), Value("RS256"));
  header.Set(Value("nonce"), Value(nonce));
  header.Set(Value("url"), Value(url));
  if (!keyId.empty()) {
    header.Set(Value("kid"), Value(keyId));
  } else {
    PropertyMap jwk;
    jwk.Set(Value("kty"), Value("RSA"));
    jwk.Set(Value("n"), Value(Base64UrlEncode(key.size() > 0 ? key[0] : std::string())));
    jwk.Set(Value("e"), Value(Base64UrlEncode(key.size() > 1 ? key[1] : std::string())));
    header.Set(Value("jwk"), Value(std::move(jwk)));
  }
  const std::string protectedPart = Base64UrlEncode(ToJson(Value(header)));
  // An empty payload is the POST-as-GET of RFC 8555 section 6.3.
  const bool emptyPayload = payload.Type() == ValueType::String && payload.GetString().empty();
  const std::string payloadPart = emptyPayload ? std::string() : Base64UrlEncode(ToJson(payload));
  const std::string signature = RsaSignSha256(key, protectedPart + "." + payloadPart);
  PropertyMap jws;
  jws.Set(Value("payload"), Value(payloadPart));
  jws.Set(Value("protected"), Value(protectedPart));
  jws.Set(Value("signature"), Value(Base64UrlEncode(signature)));
  return ToJson(Value(std::move(jws)));
}

std::string JwkThumbprint(const RsaKeyParts& key) {
  if (key.size() < 2) return std::string();
  return Sha256("{\"e\":\"" + Base64UrlEncode(key[1]) + "\",\"kty\":\"RSA\",\"n\":\"" + Base64UrlEncode(key[0]) +
                "\"}");
}

std::string KeyAuthorization(const std::string& token, const RsaKeyParts& key) {
  return token + "." + Base64UrlEncode(JwkThumbprint(key));
}

std::string PeerTextForError(std::string_view text, size_t limit) {
  std::string clean = SanitizeControlChars(text, LineBreaks::Replace, 4);
  if (clean.size() > limit) clean.resize(limit);
  return clean;
}

HttpChallengeChoice ChooseHttpChallenge(const Value& authorization) {
  HttpChallengeChoice choice;
  for (const Value& element : authorization.GetMap().GetByName("challenges").GetList()) {
    const PropertyMap& challenge = element.GetMap();
    if (!EqualsNoCase(std::string_view(challenge.GetByName("type").GetString()), "http-01")) continue;
    const std::string& token = challenge.GetByName("token").GetString();
    if (token.empty()) continue;
    if (token.size() > kMaxChallengeToken) return choice;
    choice.token = token;
    choice.url = challenge.GetByName("url").GetString();
    choice.status = challenge.GetByName("status").GetString();
    choice.error = challenge.GetByName("error").GetMap();
    // The token goes into a path the web front serves: only canonical
    // base64url passes.
    if (Base64UrlEncode(Base64UrlDecode(token)) != token || !IsValidHttpUrl(choice.url)) return HttpChallengeChoice();
    choice.found = true;
    return choice;
  }
  return choice;
}

std::string BadChallengeStatusText(const HttpChallengeChoice& challenge) {
  std::string text = "bad challenge status (" + PeerTextForError(challenge.status, 32) + ")";
  if (!challenge.error.empty()) {
    text += "  " + PeerTextForError(challenge.error.GetByName("type").GetString(), 64) + "  " +
            PeerTextForError(challenge.error.GetByName("detail").GetString(), 512);
  }
  return text;
}

std::string CheckIssuedCertificate(std::string_view pem, const RsaKeyParts& certKeys, std::string_view host,
                                   uint64_t now) {
  if (certKeys.size() < kRsaPrivateKeyParts) return "invalid cert keys";
  const CertificateInfo info = ParseCertificate(pem);
  if (info.subject.size() != host.size() || !EqualsNoCase(std::string_view(info.subject), host)) {
    return "downloaded cert has name mismatch";
  }
  const int64_t current = static_cast<int64_t>(now);
  if (info.notAfter < current + 7200) return "downloaded cert has already expired";
  if (info.notBefore > current + 3600) return "downloaded cert is not yet valid";
  if (info.publicKey.size() < 2) return "downloaded cert keys not valid";
  for (size_t i = 0; i < info.publicKey.size(); ++i) {
    if (info.publicKey[i] != certKeys[i]) return "downloaded cert keys mismatch";
  }
  return std::string();
}

}  // namespace bh
