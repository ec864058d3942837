#include "onion/client/HsDescriptorDecoder.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/misc/Random.h"
#include "base/text/BaseEncoding.h"
#include "core/object/IProp.h"
#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "onion/OnionUsage.h"
#include "onion/client/HsDescriptorFormat.h"
#include "onion/client/HsNtor.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr uint32_t kDecLinkSpecKey = BH_ID("link_spec");
constexpr uint32_t kDecIntroPubKey = BH_ID("intro_pubkey");
constexpr uint32_t kDecAuthKey = BH_ID("authkey");
constexpr uint32_t kDecEncCertOk = BH_ID("enc_cert_ok");
constexpr size_t kDecMinSuperencryptedSize = 120;

bool DecIsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view DecTrimBlanks(std::string_view text) {
  while (!text.empty() && DecIsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && DecIsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool DecStartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Lines of a document: each ends at "\n", "\r" or "\r\n". Offsets stay
// into the caller's text so that the signed range can be found.
class DecLines {
 public:
  explicit DecLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line, size_t& lineStart) {
    if (at_ >= text_.size()) return false;
    size_t end = at_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    std::string_view raw = text_.substr(at_, end - at_);
    size_t lead = 0;
    while (lead < raw.size() && DecIsBlank(raw[lead])) ++lead;
    lineStart = at_ + lead;
    line = DecTrimBlanks(raw);
    at_ = end;
    if (at_ < text_.size()) {
      const bool carriageReturn = text_[at_] == '\r';
      ++at_;
      if (carriageReturn && at_ < text_.size() && text_[at_] == '\n') ++at_;
    }
    return true;
  }
  size_t Position() const { return at_; }
  void Seek(size_t at) { at_ = at; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

std::string_view DecFirstWord(std::string_view rest) {
  rest = DecTrimBlanks(rest);
  size_t end = 0;
  while (end < rest.size() && !DecIsBlank(rest[end])) ++end;
  return rest.substr(0, end);
}

std::string DecPaddedWord(std::string_view word) {
  while (!word.empty() && word.back() == '=') word.remove_suffix(1);
  return Base64Decode(word);
}

std::optional<uint64_t> DecParseUnsigned(std::string_view word) {
  if (word.empty() || word.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The block that follows a keyword line: the text up to `end`, which after
// trimming must begin with `begin`; its base64 body with blanks and trailing
// "=" removed. Moves the cursor past the end marker. Nothing on failure.
std::optional<std::string> DecReadBlock(std::string_view text, DecLines& lines, std::string_view begin,
                                     std::string_view end) {
  const size_t from = lines.Position();
  const size_t found = text.find(end, from);
  if (found == std::string_view::npos) return std::nullopt;
  std::string_view inner = DecTrimBlanks(text.substr(from, found - from));
  if (!DecStartsWith(inner, begin)) return std::nullopt;
  inner.remove_prefix(begin.size());
  std::string body;
  for (char c : inner)
    if (!DecIsBlank(c)) body.push_back(c);
  while (!body.empty() && body.back() == '=') body.pop_back();
  lines.Seek(found + end.size());
  return Base64Decode(std::string_view(body));
}

std::optional<HsCertKeys> DecReadCertBlock(std::string_view text, DecLines& lines, uint8_t type) {
  const auto bytes = DecReadBlock(text, lines, hsdesc::kCertBegin, hsdesc::kCertEnd);
  if (!bytes) return std::nullopt;
  HsCertKeys keys = HsCert(*bytes, type);
  if (!keys.Valid()) return std::nullopt;
  return keys;
}

// The body of the first "encrypted" line followed by a message block.
std::optional<std::string> DecFindEncryptedBlock(std::string_view plaintext) {
  DecLines lines(plaintext);
  std::string_view line;
  size_t start = 0;
  while (lines.Next(line, start)) {
    if (line != "encrypted") continue;
    const size_t after = lines.Position();
    if (!DecStartsWith(DecTrimBlanks(plaintext.substr(after)), hsdesc::kMessageBegin)) continue;
    auto blob = DecReadBlock(plaintext, lines, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
    if (!blob) return std::nullopt;
    return blob;
  }
  return std::nullopt;
}

bool DecReadIntroPoints(std::string_view text, const std::string& signingKey, std::vector<PropertyMap>& records) {
  DecLines lines(text);
  std::string_view line;
  size_t start = 0;
  while (lines.Next(line, start)) {
    PropertyMap* last = records.empty() ? nullptr : &records.back();
    if (DecStartsWith(line, "introduction-point ")) {
      const std::string block = DecPaddedWord(DecFirstWord(line.substr(19)));
      if (block.size() < 10) return false;
      PropertyMap record;
      record.SetById(kDecLinkSpecKey, Value(block));
      if (!ReadLinkSpecifiers(block, record)) return false;
      records.push_back(std::move(record));
    } else if (DecStartsWith(line, "onion-key ntor ")) {
      if (last != nullptr) last->SetById(dirkey::kPubKey, Value(DecPaddedWord(DecFirstWord(line.substr(15)))));
    } else if (DecStartsWith(line, "enc-key ntor ")) {
      if (last != nullptr) last->SetById(kDecIntroPubKey, Value(DecPaddedWord(DecFirstWord(line.substr(13)))));
    } else if (DecStartsWith(line, "auth-key")) {
      const auto keys = DecReadCertBlock(text, lines, hsdesc::kCertIntroAuthKey);
      if (!keys || keys->signingKey != signingKey) return false;
      if (last != nullptr) last->SetById(kDecAuthKey, Value(keys->certifiedKey));
    } else if (DecStartsWith(line, "enc-key-cert")) {
      const auto keys = DecReadCertBlock(text, lines, hsdesc::kCertIntroEncKey);
      if (!keys || keys->signingKey != signingKey) return false;
      if (last != nullptr) {
        const Value* encKey = last->FindById(kDecIntroPubKey);
        if (encKey == nullptr || encKey->GetString().size() != 32) return false;
        if (keys->certifiedKey != X25519ToEd25519PublicKey(encKey->GetString(), 0)) return false;
        last->SetById(kDecEncCertOk, Value(int32_t{1}));
      }
    }
  }
  return true;
}

bool DecHasText(const PropertyMap& record, uint32_t key) {
  const Value* value = record.FindById(key);
  return value != nullptr && !value->GetString().empty();
}

}  // namespace

HsDescriptorResult DecodeHsDescriptor(std::string_view identityKey, std::string_view blindedKey,
                                      std::string_view text) {
  OnionUsageScope usage(3);
  HsDescriptorResult result;
  size_t first = 0;
  while (first < text.size() && DecIsBlank(text[first])) ++first;
  const std::string_view document = text.substr(first);
  DecLines lines(document);
  std::string_view line;
  size_t start = 0;
  if (!lines.Next(line, start) || !DecStartsWith(line, "hs-descriptor ")) return result;
  const auto version = DecParseUnsigned(DecFirstWord(line.substr(14)));
  if (!version || *version != 3) return result;

  std::string signingKey;
  std::string superencrypted;
  std::string signature;
  size_t signedEnd = std::string_view::npos;
  uint64_t revision = 0;
  while (lines.Next(line, start)) {
    if (DecStartsWith(line, "descriptor-lifetime ")) {
      (void)DecParseUnsigned(DecFirstWord(line.substr(20)));
    } else if (DecStartsWith(line, "descriptor-signing-key-cert")) {
      const auto keys = DecReadCertBlock(document, lines, hsdesc::kCertSigningKey);
      if (!keys || keys->signingKey != blindedKey) return result;
      signingKey = keys->certifiedKey;
    } else if (DecStartsWith(line, "superencrypted")) {
      auto blob = DecReadBlock(document, lines, hsdesc::kMessageBegin, hsdesc::kMessageEnd);
      if (!blob) return result;
      superencrypted = std::move(*blob);
    } else if (DecStartsWith(line, "signature ")) {
      signature = Base64Decode(DecFirstWord(line.substr(10)));
      if (signature.size() != 64) return result;
      signedEnd = start;
    } else if (DecStartsWith(line, "revision-counter ")) {
      const auto counter = DecParseUnsigned(DecFirstWord(line.substr(17)));
      if (!counter) return result;
      revision = *counter;
    }
  }
  if (signingKey.empty() || superencrypted.empty() || signature.size() != 64) return result;
  const std::string signedText = hsdesc::kSignaturePrefix + std::string(document.substr(0, signedEnd));
  if (!Ed25519Verify(signingKey, signature, signedText)) return result;

  if (superencrypted.size() < kDecMinSuperencryptedSize) return result;
  const std::string subcredential = SubcredentialOf(identityKey, blindedKey);
  const auto first_layer =
      DecryptHsLayer(superencrypted, blindedKey, subcredential, revision, hsdesc::kSuperencryptedConstant);
  if (!first_layer) return result;
  const auto inner = DecFindEncryptedBlock(DecTrimBlanks(*first_layer));
  if (!inner || inner->size() < hsdesc::kSaltSize + hsdesc::kMacSize) return result;
  const auto second_layer = DecryptHsLayer(*inner, blindedKey, subcredential, revision, hsdesc::kEncryptedConstant);
  if (!second_layer) return result;

  std::vector<PropertyMap> records;
  std::string_view plaintext = *second_layer;
  while (!plaintext.empty() && DecIsBlank(plaintext.back())) plaintext.remove_suffix(1);
  if (!DecReadIntroPoints(plaintext, signingKey, records)) return result;
  for (PropertyMap& record : records) {
    const bool certified = record.Take(Value(kDecEncCertOk)).IsTrue();
    if (certified && DecHasText(record, kDecIntroPubKey) && DecHasText(record, dirkey::kPubKey) && DecHasText(record, kDecAuthKey) &&
        DecHasText(record, kDecLinkSpecKey))
      result.records.push_back(std::move(record));
  }
  std::shuffle(result.records.begin(), result.records.end(), SharedRandomEngine());
  result.ok = true;
  return result;
}

HsDescriptorResult HsDescriptorDecoder(IProp* connection, std::string_view text) {
  if (connection == nullptr) return {};
  const Value pubkey = connection->Get(Value(dirkey::kPubKey));
  const Value blinded = connection->Get(Value(BH_ID("blind_pubkey")));
  if (blinded.Type() != ValueType::String) return {};
  return DecodeHsDescriptor(pubkey.GetString(), blinded.GetString(), text);
}

}  // namespace bh
