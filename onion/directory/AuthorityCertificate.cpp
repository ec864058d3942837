#include "onion/directory/AuthorityCertificate.h"

#include <string>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "crypto/Rsa.h"
#include "onion/OnionUsage.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

constexpr size_t kMinKeyOrSignature = 128;
constexpr uint64_t kMinLifetime = 300;
constexpr uint64_t kFutureKeptLimit = 172'800;

// Blanks removed, trailing "=" removed, base64 bits; empty on a stray byte.
std::string DecodeBlock(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (char c : text) {
    if (!IsBlank(c)) symbols.push_back(c);
  }
  while (!symbols.empty() && symbols.back() == '=') symbols.pop_back();
  return Base64Decode(std::string_view(symbols));
}

class CertReader {
 public:
  CertReader(IProp* authority, std::string_view text) : authority_(authority), text_(text), cursor_(text) {}

  bool Run() {
    const Value idhash = authority_->Get(Value(dirkey::kIdHash));
    if (idhash.Type() != ValueType::String) return false;
    idhash_ = idhash.GetString();
    while (!cursor_.empty()) {
      const TextSpan line = TrimBlanks(TakeLine(cursor_));
      if (line.empty()) continue;
      const std::string_view view = line.View();
      if (view.starts_with("dir-key-certificate-version ")) {
        TextSpan rest(view.substr(28));
        if (ParseUInt(NextWord(rest, WordOptions{}).View()) != 3) return false;
      } else if (view.starts_with("dir-key-published ")) {
        if ((published_ = ParseUtcDateTime(TrimBlanks(TextSpan(view.substr(18))).View())) == 0) return false;
      } else if (view.starts_with("dir-key-expires ")) {
        if ((expires_ = ParseUtcDateTime(TrimBlanks(TextSpan(view.substr(16))).View())) == 0) return false;
      } else if (view == "dir-identity-key") {
        if (!ReadKey(identity_) || Sha1Digest(identity_) != idhash_) return false;
      } else if (view == "dir-signing-key") {
        if (!ReadKey(signing_)) return false;
      } else if (view == "dir-key-crosscert") {
        if (identity_.empty() || signing_.empty()) return false;
        std::string signature;
        if (!ReadSignature(signature, nullptr)) return false;
        if (!RsaVerifyDigest(signing_, signature, Sha1Digest(identity_))) return false;
        crossCertified_ = true;
      } else if (view == "dir-key-certification") {
        if (identity_.empty() || signing_.empty()) return false;
        std::string signature;
        size_t signedLength = 0;
        if (!ReadSignature(signature, &signedLength)) return false;
        if (!RsaVerifyDigest(identity_, signature, Sha1Digest(text_.substr(0, signedLength)))) return false;
        // The certification closes the certificate: nothing may follow.
        if (!cursor_.empty()) return false;
        return Accept();
      } else if (view.starts_with("fingerprint ")) {
        TextSpan rest(view.substr(12));
        if (HexDecode(NextWord(rest, WordOptions{}).View()) != idhash_) return false;
      }
    }
    return false;
  }

 private:
  // The key block after a key line: its BEGIN line next, its END line with
  // a line feed directly before and after.
  bool ReadKey(std::string& out) {
    static constexpr std::string_view kEnd = "\n-----END RSA PUBLIC KEY-----\n";
    if (TrimBlanks(TakeLine(cursor_)).View() != "-----BEGIN RSA PUBLIC KEY-----") return false;
    const std::string_view rest = cursor_.View();
    const size_t end = rest.find(kEnd);
    if (end == std::string_view::npos) return false;
    out = DecodeBlock(rest.substr(0, end));
    cursor_.SetBegin(cursor_.begin() + end + kEnd.size());
    return out.size() >= kMinKeyOrSignature;
  }

  bool ReadSignature(std::string& out, size_t* signedLength) {
    static constexpr std::string_view kEnd = "\n-----END ";
    const char* beginLine = cursor_.begin();
    if (!TrimBlanks(TakeLine(cursor_)).View().starts_with("-----BEGIN ")) return false;
    if (signedLength != nullptr) *signedLength = static_cast<size_t>(beginLine - text_.data());
    const std::string_view rest = cursor_.View();
    const size_t end = rest.find(kEnd);
    if (end == std::string_view::npos) return false;
    out = DecodeBlock(rest.substr(0, end));
    cursor_.SetBegin(cursor_.begin() + end + kEnd.size());
    TakeLine(cursor_);
    return out.size() >= kMinKeyOrSignature;
  }

  bool Accept() {
    if (identity_.empty() || signing_.empty() || !crossCertified_) return false;
    if (published_ == 0 || expires_ == 0 || expires_ <= published_ + kMinLifetime) return false;
    const uint64_t now = UnixTimeNow();
    // An expired certificate vouches for nothing; keeping it would let its
    // signing key count on consensus signatures.
    if (expires_ <= now) return false;
    const Value kept = authority_->Get(Value(authkey::kCertTime));
    const uint64_t keptTime = kept.IsInteger() ? static_cast<uint64_t>(kept.ToInt64Or(0)) : 0;
    if (!(keptTime > now + kFutureKeptLimit || keptTime <= published_)) return false;
    authority_->Set(Value(authkey::kCertTime), Value(static_cast<unsigned long long>(published_)));
    authority_->Set(Value(authkey::kCertExpTime), Value(static_cast<unsigned long long>(expires_)));
    authority_->Set(Value(authkey::kSigningPubKey), Value(signing_));
    return true;
  }

  IProp* authority_;
  std::string_view text_;
  TextSpan cursor_;
  std::string idhash_;
  std::string identity_;
  std::string signing_;
  uint64_t published_ = 0;
  uint64_t expires_ = 0;
  bool crossCertified_ = false;
};

}  // namespace

bool AuthorityCertParser(IProp* authority, std::string_view text) {
  OnionUsageScope usage(12);
  if (authority == nullptr || text.empty() || text.size() > kMaxAuthorityCertSize) return false;
  return CertReader(authority, text).Run();
}

}  // namespace bh
