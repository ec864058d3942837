#pragma once
// A site's HTTPS certificate: the TLS context made from its certificate
// chain and private key, held in one holder that the site front and the
// TLS server-name selection share, so that the holder lives as long as
// anyone who can reach it. Main thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/tls/TlsContext.h"

namespace bh {

struct CertificateHolder {
  // The context of the site's current certificate, or none.
  TlsContextRef context;
};

// The object the site publishes as "https_cert": a counted object that
// keeps the shared holder alive.
class CertificateHolderObject : public PropertyObjectBase {
 public:
  static constexpr InterfaceId kId = 0x2c6e1f0bu;
  void* Cast(InterfaceId id) override { return id == kId ? this : PropertyObjectBase::Cast(id); }
  std::shared_ptr<CertificateHolder> holder;
};

InterfacePtr<IObj> MakeCertificateHolderObject(std::shared_ptr<CertificateHolder> holder);

// The complete certificate blocks of a PEM text in file order, each with
// the line break that follows its end marker; a last block with nothing
// after its end marker is not taken, and other text is dropped.
std::vector<std::string> SplitCertificateBlocks(std::string chain);

// The TLS context of a chain text and a key text; none when they do not
// make one.
TlsContextRef MakeCertificateContext(std::string chain, std::string_view key);

// "Loaded SSL cert for site <name> issued by <issuer> valid from <from> to
// <to>", the times in local time; an unreadable certificate gives an empty
// issuer and the texts of time 0.
std::string LoadedCertificateLine(const std::string& siteName, std::string_view pem);

}  // namespace bh
