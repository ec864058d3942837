#include "web/front/CertificateHolder.h"

#include "core/lifetime/RefCounted.h"
#include "crypto/SecureWipe.h"

namespace bh {

CertificateHolder::~CertificateHolder() { WipeString(privateKeyPem); }

InterfacePtr<IObj> MakeCertificateHolderObject(std::shared_ptr<CertificateHolder> holder) {
  auto* object = new RefCounted<CertificateHolderObject>();
  InterfacePtr<IObj> held(static_cast<IObj*>(object->Identity()));
  object->holder = std::move(holder);
  return held;
}

}  // namespace bh
