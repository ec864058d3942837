#include "crypto/Certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/OpenSslAlgorithms.h"
#include "crypto/OpenSslPtr.h"
#include "crypto/RsaKey.h"

namespace bh {
namespace {

using crypto_internal::BioPtr;
using crypto_internal::PkeyPtr;
using crypto_internal::ReqPtr;
using crypto_internal::X509Ptr;

constexpr size_t kOneLineBuffer = 256;

// PEM blocks from outside may claim to be encrypted; OpenSSL's default
// pass-phrase callback would then wait for a pass phrase on the terminal.
int RefusePassPhrase(char*, int, int, void*) { return -1; }

// The one-line form of a name without everything up to and including its
// first "="; a text without "=" stays whole.
std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return {};
  char buffer[kOneLineBuffer] = {};
  if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) return {};
  std::string text(buffer);
  const size_t eq = text.find('=');
  if (eq != std::string::npos) text.erase(0, eq + 1);
  return text;
}

int64_t TimeField(const ASN1_TIME* time) {
  if (time == nullptr) return 0;
  const unsigned char* data = ASN1_STRING_get0_data(time);
  const int length = ASN1_STRING_length(time);
  if (data == nullptr || length <= 0) return 0;
  return AsnTimeToUnixTime(ASN1_STRING_type(time),
                           std::string_view(reinterpret_cast<const char*>(data),
                                            static_cast<size_t>(length)));
}

std::vector<std::string> SubjectAltDnsNames(X509* cert) {
  std::vector<std::string> names;
  auto* general = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (general == nullptr) {
    ERR_clear_error();
    return names;
  }
  for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(general, i);
    if (entry == nullptr || entry->type != GEN_DNS) continue;
    const unsigned char* data = ASN1_STRING_get0_data(entry->d.dNSName);
    const int length = ASN1_STRING_length(entry->d.dNSName);
    if (data == nullptr || length <= 0) continue;
    std::string name(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    // A NUL inside a name would let "good.example\0.evil.example" pass as
    // its prefix in C-string comparisons elsewhere.
    if (name.find('\0') != std::string::npos) continue;
    names.push_back(std::move(name));
  }
  GENERAL_NAMES_free(general);
  return names;
}

// Reads `count` decimal digits at `pos` and advances; -1 when one is missing.
int Digits(std::string_view text, size_t& pos, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return -1;
    value = value * 10 + (text[pos] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool DnsNameMatches(std::string_view pattern, std::string_view host) {
  if (pattern.empty() || host.empty()) return false;
  if (!pattern.starts_with("*.")) return EqualsNoCase(pattern, host);
  // A wildcard covers one whole left-most label, and never a bare
  // top-level domain ("*.org").
  const std::string_view parent = pattern.substr(2);
  if (parent.find('.') == std::string_view::npos) return false;
  const size_t dot = host.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return EqualsNoCase(host.substr(dot + 1), parent);
}

}  // namespace

namespace {

// Adds the extension request {subjectAltName: dNSName host}.
bool AddDnsAltName(X509_REQ* req, std::string_view hostName) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  bool ok = names && name && text && ASN1_STRING_set(text, hostName.data(), static_cast<int>(hostName.size())) == 1;
  if (ok) {
    GENERAL_NAME_set0_value(name, GEN_DNS, text);
    text = nullptr;
    ok = sk_GENERAL_NAME_push(names, name) > 0;
    if (ok) name = nullptr;
  }
  STACK_OF(X509_EXTENSION)* extensions = nullptr;
  ok = ok && X509V3_add1_i2d(&extensions, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1 &&
       X509_REQ_add_extensions(req, extensions) == 1;
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  ASN1_IA5STRING_free(text);
  GENERAL_NAME_free(name);
  GENERAL_NAMES_free(names);
  return ok;
}

}  // namespace

std::string MakeCertificateRequest(std::string_view hostName, const RsaKeyParts& key, RequestAltName altName) {
  if (key.size() < kRsaPrivateKeyParts || hostName.empty() ||
      hostName.find('\0') != std::string_view::npos) {
    return {};
  }
  ReqPtr req(X509_REQ_new());
  PkeyPtr pkey(crypto_internal::RsaPrivateKeyFromParts(key));
  const EVP_MD* md = crypto_internal::Sha256Md();
  if (!req || !pkey || md == nullptr || X509_REQ_set_version(req.get(), 0) != 1 ||
      X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(req.get()), "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(hostName.data()),
                                 static_cast<int>(hostName.size()), -1, 0) != 1 ||
      X509_REQ_set_pubkey(req.get(), pkey.get()) != 1 ||
      (altName == RequestAltName::kDnsName && !AddDnsAltName(req.get(), hostName)) ||
      X509_REQ_sign(req.get(), pkey.get(), md) <= 0) {
    ERR_clear_error();
    return {};
  }
  const int length = i2d_X509_REQ(req.get(), nullptr);
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  std::string der(static_cast<size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509_REQ(req.get(), &out) != length) {
    ERR_clear_error();
    return {};
  }
  return der;
}

CertificateInfo ParseCertificate(std::string_view pemText) {
  CertificateInfo info;
  if (pemText.empty()) return info;
  BioPtr bio(BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size())));
  if (!bio) {
    ERR_clear_error();
    return info;
  }
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, &RefusePassPhrase, nullptr));
  if (!cert) {
    ERR_clear_error();
    return info;
  }
  info.subject = NameText(X509_get_subject_name(cert.get()));
  info.issuer = NameText(X509_get_issuer_name(cert.get()));
  info.notBefore = TimeField(X509_get0_notBefore(cert.get()));
  info.notAfter = TimeField(X509_get0_notAfter(cert.get()));
  info.otherNames = SubjectAltDnsNames(cert.get());
  info.publicKey = crypto_internal::RsaPublicParts(X509_get0_pubkey(cert.get()));
  ERR_clear_error();
  return info;
}

int64_t AsnTimeToUnixTime(int asnType, std::string_view text) {
  size_t pos = 0;
  int year;
  if (asnType == kAsnUtcTime) {
    const int yy = Digits(text, pos, 2);
    if (yy < 0 || (yy >= 50 && yy < 70)) return 0;
    year = yy < 50 ? 2000 + yy : 1900 + yy;
  } else if (asnType == kAsnGeneralizedTime) {
    year = Digits(text, pos, 4);
    if (year <= 1969) return 0;
  } else {
    return 0;
  }
  const int month = Digits(text, pos, 2);
  const int day = Digits(text, pos, 2);
  const int hour = Digits(text, pos, 2);
  const int minute = Digits(text, pos, 2);
  const int second = Digits(text, pos, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 ||
      minute > 62 || second < 0 || second > 62) {
    return 0;
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

bool CertificateMatchesHost(const CertificateInfo& info, std::string_view host) {
  if (host.empty()) return false;
  if (EqualsNoCase(info.subject, host)) return true;
  for (const std::string& name : info.otherNames) {
    if (DnsNameMatches(name, host)) return true;
  }
  return false;
}

}  // namespace bh
