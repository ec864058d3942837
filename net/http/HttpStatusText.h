#pragma once
// Reason phrases of HTTP status lines.
#include <cstdint>
#include <string>

namespace bh {

// The reason phrase of a status code; "Unknown" for codes without one.
std::string HttpStatusText(int32_t status);

}  // namespace bh
