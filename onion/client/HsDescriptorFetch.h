#pragma once
// The HTTP request for a service's descriptor over a directory stream to one
// of its HSDirs: "GET /tor/hs/3/<blinded key in base64>", 45 s for the whole
// exchange, at most 10,000,000 body bytes. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

inline constexpr uint32_t kDescriptorFetchTimeoutSeconds = 45;
inline constexpr uint64_t kDescriptorBodyLimit = 10'000'000;
inline constexpr char kDescriptorUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; rv:60.0) Gecko/20100101 Firefox/60.0";

// "/tor/hs/3/" and the key in standard base64 with padding.
std::string DescriptorPath(const std::string& blindedKey);

// The body, or an error: the HTTP client's code, or a non-zero code for a
// status other than 200 (the HTTP status itself) or a body that reached the
// limit (the response-overflow code). Reported once; the cancel withdraws it.
using DescriptorFetchDone = std::function<void(std::string body, NetErrorCode code)>;
std::function<void()> RequestDescriptor(InterfacePtr<IStrmSocket> stream, const std::string& blindedKey,
                                        DescriptorFetchDone done);

}  // namespace bh
