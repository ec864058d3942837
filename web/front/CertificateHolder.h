#pragma once
// The holder of a site's HTTPS certificate: the PEM texts of its
// certificate chain and private key as last loaded. Shared between the
// site front and the TLS server-name selection, which may still hold it
// after the site has gone.
#include <memory>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

struct CertificateHolder {
  std::string certificatePem;
  std::string privateKeyPem;  // a secret: never logged
  bool Loaded() const noexcept { return !certificatePem.empty() && !privateKeyPem.empty(); }
  ~CertificateHolder();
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

}  // namespace bh
