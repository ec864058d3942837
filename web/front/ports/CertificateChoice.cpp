#include "web/front/ports/CertificateChoice.h"

#include <algorithm>

#include "base/text/NumberText.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ServiceSlots.h"
#include "web/front/CertificateHolder.h"
#include "web/front/ports/PortKeys.h"
#include "web/front/ports/ServerSettings.h"

namespace bh::ports {

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ListsEntry(IProp& site, const std::string& entry) {
  const StringList& entries = site.GetRef(Value(kListenEntries)).GetStringList();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool SwitchOn(IProp& site, std::string_view key) {
  return ParseUInt(SiteOwnSettings(site).GetByName(key).GetString()) != 0;
}

TlsContextRef CertificateOf(IProp& site) {
  IObj* published = site.GetRef(Value(kHttpsCert)).AsObj();
  auto* object =
      published ? static_cast<CertificateHolderObject*>(published->Cast(CertificateHolderObject::kId)) : nullptr;
  if (!object || !object->holder) return nullptr;
  return object->holder->context;
}

// The first site, in the sites' order, for which `qualifies` answers a
// context.
template <class F>
TlsContextRef FirstSite(F&& qualifies) {
  auto* sites = CastTo<IChildList>(GetSitesService().Get());
  if (!sites) return nullptr;
  const ObjectList children = sites->Data();
  for (const auto& child : children) {
    auto* site = CastTo<IProp>(child.Get());
    if (!site) continue;
    if (TlsContextRef context = qualifies(*site)) return context;
  }
  return nullptr;
}

}  // namespace

bool SiteNameMatches(std::string_view siteName, std::string_view hostName) {
  if (siteName.size() != hostName.size()) return false;
  for (size_t i = 0; i < siteName.size(); ++i) {
    if (FoldAscii(siteName[i]) != FoldAscii(hostName[i])) return false;
  }
  return true;
}

TlsContextRef SelectDefaultCertificate(const std::string& entry) {
  return FirstSite([&](IProp& site) -> TlsContextRef {
    if (!ListsEntry(site, entry) || !SwitchOn(site, "https_cert_no_sni")) return nullptr;
    return CertificateOf(site);
  });
}

TlsContextRef SelectCertificateByName(const std::string& entry, std::string_view serverName) {
  TlsContextRef exact = FirstSite([&](IProp& site) -> TlsContextRef {
    if (!SiteNameMatches(site.GetRef(Value(kName)).GetString(), serverName) || !ListsEntry(site, entry)) {
      return nullptr;
    }
    return CertificateOf(site);
  });
  if (exact) return exact;
  return FirstSite([&](IProp& site) -> TlsContextRef {
    if (!ListsEntry(site, entry) || !SwitchOn(site, "https_cert_fallback")) return nullptr;
    return CertificateOf(site);
  });
}

}  // namespace bh::ports
