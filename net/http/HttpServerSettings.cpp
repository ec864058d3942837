#include "net/http/HttpServerSettings.h"

#include <cassert>

#include "core/object/HashName.h"
#include "core/object/Value.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/http/CompressionTable.h"
#include "net/settings/NetworkSettings.h"

namespace bh {

const char* const kDefaultCompressibleTypes =
    "application/atom+xml application/javascript application/json application/rss+xml "
    "application/vnd.ms-fontobject application/x-font-opentype application/x-font-truetype "
    "application/x-font-ttf application/x-javascript application/xhtml+xml application/xml font/eot "
    "font/opentype font/otf font/truetype image/svg+xml image/vnd.microsoft.icon image/x-icon "
    "image/x-win-bitmap text/css text/javascript text/plain text/xml text/html";

HttpServerSettings& CurrentHttpServerSettings() noexcept {
  static HttpServerSettings settings;
  return settings;
}

CompressionSettings& CurrentCompressionSettings() noexcept {
  static CompressionSettings settings;
  return settings;
}

namespace {

constexpr const char* kGroup = "HTTP Server";
constexpr uint32_t kMax = 10000000;

const char* const kCompressionNames[] = {"httpserver_compression", "httpserver_compression_br",
                                         "httpserver_compression_gzip", "httpserver_compression_deflate"};

uint32_t IntegerSetting(const char* name) {
  const Value v = GetNetworkSetting(Value(HashName(name)));
  return v.IsInteger() ? ValueLow32(v) : 0;
}

}  // namespace

void DeclareHttpServerSettings() {
  HttpServerSettings& s = CurrentHttpServerSettings();
  const struct {
    uint32_t id;
    uint32_t* variable;
    uint32_t fallback;
    uint32_t minimum;
    uint32_t maximum;
  } integers[] = {
      {0xB6AEF28Eu, &s.forwardedFor, 0, 0, 1},
      {HashName("httpserver_max_connections"), &s.maxConnections, 10000, 1, kMax},
      {HashName("httpserver_max_connections_wide"), &s.maxConnectionsWide, 4000, 1, kMax},
      {HashName("httpserver_max_connections_narrow"), &s.maxConnectionsNarrow, 400, 1, kMax},
      {HashName("httpserver_max_connections_same_ip"), &s.maxConnectionsSameIp, 100, 1, kMax},
      {HashName("httpserver_max_request_rate_ms"), &s.maxRequestRateMs, 5000, 1, kMax},
      {HashName("httpserver_max_request_rate"), &s.maxRequestRate, 5000, 1, kMax},
      {HashName("httpserver_max_request_rate_wide"), &s.maxRequestRateWide, 500, 1, kMax},
      {HashName("httpserver_max_request_rate_narrow"), &s.maxRequestRateNarrow, 200, 1, kMax},
      {HashName("httpserver_max_request_rate_same_ip"), &s.maxRequestRateSameIp, 100, 1, kMax},
      {HashName("httpserver_max_request_rate_ban_ms"), &s.maxRequestRateBanMs, 10000, 1, kMax},
      {HashName("httpserver_max_request_rate_b_ms"), &s.maxRequestRateBMs, 30000, 1, kMax},
      {HashName("httpserver_max_request_rate_b"), &s.maxRequestRateB, 20000, 1, kMax},
      {HashName("httpserver_max_request_rate_b_wide"), &s.maxRequestRateBWide, 2000, 1, kMax},
      {HashName("httpserver_max_request_rate_b_narrow"), &s.maxRequestRateBNarrow, 500, 1, kMax},
      {HashName("httpserver_max_request_rate_b_same_ip"), &s.maxRequestRateBSameIp, 300, 1, kMax},
      {HashName("httpserver_max_request_rate_b_ban_ms"), &s.maxRequestRateBBanMs, 60000, 1, kMax},
      {HashName("httpserver_resp_complete_timeout_sec"), &s.respCompleteTimeoutSec, 0, 0, 1000000},
      {HashName("httpserver_resp_send_timeout_sec"), &s.respSendTimeoutSec, 45, 0, 10000},
      {HashName("httpserver_req_complete_timeout_sec"), &s.reqCompleteTimeoutSec, 0, 0, 1000000},
      {HashName("httpserver_req_recv_timeout_sec"), &s.reqRecvTimeoutSec, 20, 0, 10000},
      {HashName("httpserver_req_next_header_timeout_sec"), &s.reqNextHeaderTimeoutSec, 8, 0, 10000},
      {HashName("httpserver_req_header_timeout_sec"), &s.reqHeaderTimeoutSec, 12, 0, 10000},
      {HashName("httpserver_resp_chunk_delay_ms"), &s.respChunkDelayMs, 80, 0, 100000},
      {0xEAC77FCDu, &s.chunkSize, 512, 0, 1000000},
      {0x67745FF2u, &s.chunkedLinger, 3000, 0, 20000},
  };
  for (const auto& i : integers) DeclareBoundInteger(i.id, i.variable, i.fallback, i.minimum, i.maximum, kGroup);

  // The compression settings stand in no group, and are read when the
  // table is rebuilt rather than bound.
  for (const char* name : kCompressionNames) {
    DeclareNetworkSetting(HashName(name), kSettingInteger, Value(0u), Value(0u), Value(1u), "");
  }
  DeclareNetworkSetting(HashName("httpserver_compression_br_level"), kSettingInteger, Value(8u), Value(0u),
                        Value(11u), "");
  for (const char* name : {"httpserver_compression_gzip_level", "httpserver_compression_deflate_level"}) {
    DeclareNetworkSetting(HashName(name), kSettingInteger, Value(7u), Value(0u), Value(9u), "");
  }
  for (const char* name : {"httpserver_compression_br_mimetypes", "httpserver_compression_gzip_mimetypes",
                           "httpserver_compression_deflate_mimetypes"}) {
    DeclareNetworkSetting(HashName(name), kSettingString, Value(kDefaultCompressibleTypes), Value(0u),
                          Value(4096u), "");
  }
}

void LoadCompressionSettings() {
  assert(OnNetworkMainThread());
  CompressionSettings& c = CurrentCompressionSettings();
  c.enabled = IntegerSetting(kCompressionNames[0]);
  c.brEnabled = IntegerSetting(kCompressionNames[1]);
  c.gzipEnabled = IntegerSetting(kCompressionNames[2]);
  c.deflateEnabled = IntegerSetting(kCompressionNames[3]);
  c.brLevel = int32_t(IntegerSetting("httpserver_compression_br_level"));
  c.gzipLevel = int32_t(IntegerSetting("httpserver_compression_gzip_level"));
  c.deflateLevel = int32_t(IntegerSetting("httpserver_compression_deflate_level"));
  c.brTypes = GetNetworkSetting(Value(HashName("httpserver_compression_br_mimetypes"))).GetString();
  c.gzipTypes = GetNetworkSetting(Value(HashName("httpserver_compression_gzip_mimetypes"))).GetString();
  c.deflateTypes = GetNetworkSetting(Value(HashName("httpserver_compression_deflate_mimetypes"))).GetString();
  RebuildCompressionTable();
}

}  // namespace bh
