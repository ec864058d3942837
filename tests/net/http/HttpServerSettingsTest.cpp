#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "net/http/CompressionTable.h"
#include "net/http/HttpServerSettings.h"
#include "net/settings/NetworkSettings.h"

namespace bh {
namespace {

TEST(HttpServerSettingsTest, DeclaredSettingsReachTheServerAndTheCompressionTable) {
  const HttpServerSettings savedServer = CurrentHttpServerSettings();
  const CompressionSettings savedCompression = CurrentCompressionSettings();
  CreateNetworkSettingsObjects();
  DeclareHttpServerSettings();
  RefreshBoundSettings();
  EXPECT_EQ(CurrentHttpServerSettings().maxConnectionsSameIp, 100u);
  EXPECT_EQ(CurrentHttpServerSettings().chunkedLinger, 3000u);
  // The bound settings stand in the server's group, the compression ones in
  // none.
  const struct {
    const char* name;
    const char* group;
  } groups[] = {{"httpserver_max_connections", "HTTP Server"},
                {"httpserver_compression", ""},
                {"httpserver_compression_br_level", ""},
                {"httpserver_compression_deflate_mimetypes", ""}};
  for (const auto& g : groups) {
    const Value declaration = GetSettingsRegistry()->Get(Value(HashName(g.name)));
    ASSERT_EQ(declaration.GetList().size(), 7u) << g.name;
    EXPECT_EQ(declaration.GetList()[6].GetString(), g.group) << g.name;
  }

  SetNetworkSetting(Value(HashName("httpserver_max_connections_same_ip")), Value(7u));
  SetNetworkSetting(Value(0x67745FF2u), Value(int64_t{999999}));  // httpserver_chunked_linger, above its maximum
  SetNetworkSetting(Value(HashName("httpserver_compression")), Value(1u));
  SetNetworkSetting(Value(HashName("httpserver_compression_gzip")), Value(1u));
  SetNetworkSetting(Value(HashName("httpserver_compression_gzip_mimetypes")), Value("text/html"));
  RefreshBoundSettings();
  LoadCompressionSettings();
  EXPECT_EQ(CurrentHttpServerSettings().maxConnectionsSameIp, 7u);
  EXPECT_EQ(CurrentHttpServerSettings().chunkedLinger, 20000u);
  EXPECT_EQ(CurrentCompressionSettings().gzipLevel, 7);
  EXPECT_TRUE(ProcessCompressionTable().IsCompressible("gzip", "text/html; charset=utf-8"));
  EXPECT_FALSE(ProcessCompressionTable().IsCompressible("gzip", "text/css"));
  EXPECT_FALSE(ProcessCompressionTable().IsCompressible("br", "text/html"));

  DestroyNetworkSettingsObjects();
  CurrentHttpServerSettings() = savedServer;
  CurrentCompressionSettings() = savedCompression;
  RebuildCompressionTable();
}

}  // namespace
}  // namespace bh
