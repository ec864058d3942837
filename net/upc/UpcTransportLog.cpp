#include "net/upc/UpcTransportLog.h"

#include <cstdarg>
#include <cstdio>

#include "core/time/Clock.h"

namespace bh {
namespace {

struct TransportLogState {
  TransportLogSink sink;
  uint32_t mask = 0;
};
TransportLogState& TransportLogGlobals() {
  static TransportLogState state;
  return state;
}

}  // namespace

void SetTransportLogSink(TransportLogSink sink) { TransportLogGlobals().sink = std::move(sink); }
void SetTransportLogMask(uint32_t mask) { TransportLogGlobals().mask = mask; }
bool TransportLogEnabled(uint32_t kind) {
  const TransportLogState& s = TransportLogGlobals();
  return (s.mask & kind & 0x3E) != 0 && s.sink;
}

void TransportLog(uint32_t kind, const void* object, const PackedAddress& peer, const char* format, ...) {
  if (!TransportLogEnabled(kind)) return;
  const uint64_t us = MonotonicMicroseconds();
  char line[512];
  int n = std::snprintf(line, sizeof line, "%u:%.2u.%.6u> {obj:%.8x} [%s] ", unsigned(us / 60000000),
                        unsigned(us / 1000000 % 60), unsigned(us % 1000000),
                        unsigned(reinterpret_cast<uintptr_t>(object)), FormatEndpoint(peer).c_str());
  if (n < 0) return;
  if (size_t(n) < sizeof line) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + n, sizeof line - size_t(n), format, args);
    va_end(args);
  }
  TransportLogGlobals().sink(std::string(line));
}

}  // namespace bh
