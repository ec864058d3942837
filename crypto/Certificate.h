#pragma once
// PKCS #10 signing requests for the ACME client and reading of PEM
// certificates for the ACME client, the web front and the server-status page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Rsa.h"

namespace bh {

// What ParseCertificate reads. Everything is empty or zero when made, and
// stays so for whatever could not be read.
struct CertificateInfo {
  // The issuer in OpenSSL's one-line form (at most 255 characters) without
  // everything up to and including its first "=": "/C=XX/O=Some CA/CN=R3"
  // gives "XX/O=Some CA/CN=R3".
  std::string issuer;
  // Validity bounds, seconds since 1970-01-01 UTC; 0 when absent or unreadable.
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  // The subject in the same form: a subject of only a common name gives the
  // bare host name. Empty for a certificate whose subject is empty, as
  // certificates that carry their names only in the subjectAltName are.
  std::string subject;
  // The dNSName entries of the subjectAltName extension, in certificate order.
  std::vector<std::string> otherNames;
  // For an RSA key [n, e] (the first two RsaKeyParts); otherwise empty.
  RsaKeyParts publicKey;
};

// Whether a signing request names its host in a subjectAltName extension
// besides the subject: ACME servers take the names to certify from there
// (RFC 8555 section 7.4) and refuse a request that has none.
enum class RequestAltName : uint8_t { kNone, kDnsName };

// The DER signing request for one host name: version 0, subject CN=host (as
// UTF-8), the key's RSA public key, signed with SHA-256 (PKCS #1 v1.5);
// with kDnsName also the extension request of a subjectAltName holding the
// host as its one dNSName. Empty for fewer than eight key parts, a host
// that is empty or holds a NUL byte, or when OpenSSL refuses.
std::string MakeCertificateRequest(std::string_view hostName, const RsaKeyParts& key,
                                   RequestAltName altName = RequestAltName::kNone);

// The first certificate of a PEM text.
CertificateInfo ParseCertificate(std::string_view pemText);

// ASN.1 string types of the two time forms.
inline constexpr int kAsnUtcTime = 23;
inline constexpr int kAsnGeneralizedTime = 24;

// Seconds since 1970 of a UTCTime (type 23, years 1970-2049) or
// GeneralizedTime (type 24, years from 1970) text, with no time-zone
// correction; whatever follows the seconds is not read. 0 for another type,
// a non-digit where a digit is due, or a field out of range.
int64_t AsnTimeToUnixTime(int asnType, std::string_view text);

// Whether the certificate names `host`: the subject as ParseCertificate gives
// it, or any subjectAltName DNS name, compared with ASCII case ignored. A
// name "*.example.org" stands for exactly one more label on the left
// ("a.example.org", not "example.org" nor "a.b.example.org").
bool CertificateMatchesHost(const CertificateInfo& info, std::string_view host);

}  // namespace bh
