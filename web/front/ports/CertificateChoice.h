#pragma once
// The choice of a site's certificate for one HTTPS connection of a
// listener: by the server name the client sends, by the site marked
// "https_cert_fallback" for names no site answers, and by the site marked
// "https_cert_no_sni" for clients that send no name. Only sites that list
// the listener's entry take part; the first that qualifies wins. Main
// thread (the sites' properties are read).
#include <string>
#include <string_view>

#include "net/tls/TlsContext.h"

namespace bh::ports {

// The context for clients that send no server name; none refuses them.
TlsContextRef SelectDefaultCertificate(const std::string& entry);
// The context for `serverName`; none refuses the client.
TlsContextRef SelectCertificateByName(const std::string& entry, std::string_view serverName);

// Whether a site's `name` answers a host name: the same length and equal
// with ASCII letters folded to lower case, nothing else folded.
bool SiteNameMatches(std::string_view siteName, std::string_view hostName);

}  // namespace bh::ports
