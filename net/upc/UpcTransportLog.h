#pragma once
// The transport's event log: one process-wide sink and a mask of the kinds
// of lines wanted. A line is built only when its kind is on. Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "net/address/PackedAddress.h"

namespace bh {

inline constexpr uint32_t TransportLogEvents = 0x02;
inline constexpr uint32_t TransportLogLoss = 0x04;
inline constexpr uint32_t TransportLogPackets = 0x08;
inline constexpr uint32_t TransportLogStats = 0x10;
inline constexpr uint32_t TransportLogCongestion = 0x20;

using TransportLogSink = std::function<void(std::string&&)>;
void SetTransportLogSink(TransportLogSink sink);
void SetTransportLogMask(uint32_t mask);
bool TransportLogEnabled(uint32_t kind);

// "%u:%.2u.%.6u> {obj:%.8x} [endpoint] message", at most 511 characters.
void TransportLog(uint32_t kind, const void* object, const PackedAddress& peer, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace bh
