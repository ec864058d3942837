#include "web/front/CertificateHolder.h"

#include "base/time/DateFormat.h"
#include "core/lifetime/RefCounted.h"
#include "crypto/Certificate.h"

namespace bh {

namespace {
constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
}  // namespace

InterfacePtr<IObj> MakeCertificateHolderObject(std::shared_ptr<CertificateHolder> holder) {
  auto* object = new RefCounted<CertificateHolderObject>();
  InterfacePtr<IObj> held(static_cast<IObj*>(object->Identity()));
  object->holder = std::move(holder);
  return held;
}

std::vector<std::string> SplitCertificateBlocks(std::string chain) {
  std::vector<std::string> blocks;
  while (true) {
    const size_t begin = chain.find(kBegin);
    if (begin == std::string::npos) break;
    const size_t end = chain.find(kEnd);
    if (end == std::string::npos || end <= begin) break;
    size_t stop = end + kEnd.size();
    if (stop == chain.size()) break;
    if (chain.compare(stop, 2, "\r\n") == 0) {
      stop += 2;
    } else if (chain[stop] == '\r' || chain[stop] == '\n') {
      stop += 1;
    }
    blocks.push_back(chain.substr(begin, stop - begin));
    chain.erase(begin, stop - begin);
  }
  return blocks;
}

TlsContextRef MakeCertificateContext(std::string chain, std::string_view key) {
  return MakeTlsContextFromPem(SplitCertificateBlocks(std::move(chain)), key).context;
}

std::string LoadedCertificateLine(const std::string& siteName, std::string_view pem) {
  const CertificateInfo info = ParseCertificate(pem);
  return "Loaded SSL cert for site " + siteName + " issued by " + info.issuer + " valid from " +
         FormatLocalDateTime(static_cast<uint64_t>(info.notBefore), Seconds::Show, LeadingZero::Keep) + " to " +
         FormatLocalDateTime(static_cast<uint64_t>(info.notAfter), Seconds::Show, LeadingZero::Keep);
}

}  // namespace bh
