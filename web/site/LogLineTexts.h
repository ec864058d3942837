#pragma once
// Texts of log lines that several services write. Callers build them
// inside the log's text callable, so only when the level is enabled.
#include <string>
#include <string_view>

namespace bh {

// "ACME update for host <host> failed with error <error> at <directory>".
std::string AcmeUpdateFailureText(std::string_view host, std::string_view error, std::string_view directory);

}  // namespace bh
