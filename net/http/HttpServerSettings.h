#pragma once
// The tunable limits and time-outs of the HTTP server, with their defaults.
// The connection code reads one process-wide copy; the settings registry
// keeps it current once the registry is wired in.
#include <cstdint>
#include <string>

namespace bh {

struct HttpServerSettings {
  uint32_t forwardedFor = 0;
  uint32_t maxConnections = 10000;
  uint32_t maxConnectionsWide = 4000;
  uint32_t maxConnectionsNarrow = 400;
  uint32_t maxConnectionsSameIp = 100;
  uint32_t maxRequestRateMs = 5000;
  uint32_t maxRequestRate = 5000;
  uint32_t maxRequestRateWide = 500;
  uint32_t maxRequestRateNarrow = 200;
  uint32_t maxRequestRateSameIp = 100;
  uint32_t maxRequestRateBanMs = 10000;
  uint32_t maxRequestRateBMs = 30000;
  uint32_t maxRequestRateB = 20000;
  uint32_t maxRequestRateBWide = 2000;
  uint32_t maxRequestRateBNarrow = 500;
  uint32_t maxRequestRateBSameIp = 300;
  uint32_t maxRequestRateBBanMs = 60000;
  uint32_t respCompleteTimeoutSec = 0;
  uint32_t respSendTimeoutSec = 45;
  uint32_t reqCompleteTimeoutSec = 0;
  uint32_t reqRecvTimeoutSec = 20;
  uint32_t reqNextHeaderTimeoutSec = 8;
  uint32_t reqHeaderTimeoutSec = 12;
  uint32_t respChunkDelayMs = 80;
  uint32_t chunkSize = 512;
  uint32_t chunkedLinger = 3000;
};

// The types compressed by default, separated by single blanks.
extern const char* const kDefaultCompressibleTypes;

struct CompressionSettings {
  uint32_t enabled = 0;
  uint32_t brEnabled = 0;
  uint32_t gzipEnabled = 0;
  uint32_t deflateEnabled = 0;
  int32_t brLevel = 8;
  int32_t gzipLevel = 7;
  int32_t deflateLevel = 7;
  std::string brTypes = kDefaultCompressibleTypes;
  std::string gzipTypes = kDefaultCompressibleTypes;
  std::string deflateTypes = kDefaultCompressibleTypes;
};

// The process-wide copies; main thread only.
HttpServerSettings& CurrentHttpServerSettings() noexcept;
CompressionSettings& CurrentCompressionSettings() noexcept;

// Declares the server's settings in the network settings registry (group
// "HTTP Server") and binds the integer ones to CurrentHttpServerSettings.
void DeclareHttpServerSettings();
// Copies the compression settings from the settings store into
// CurrentCompressionSettings and rebuilds the process's compression table.
void LoadCompressionSettings();

}  // namespace bh
