#pragma once
// The application's identity: name, display name and version. Placeholders
// until the start-up step calls SetAppInfo once, before any window shows;
// constant afterwards. The name is what file names, registry keys, the
// single-instance lock and the "Server"/"User-Agent" headers are built from.
#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct AppVersionParts {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
};

void SetAppInfo(std::string name, std::string displayName, int32_t versionMajor, int32_t versionMinor,
                int32_t versionPatch, const std::string& versionText, int32_t versionNumber,
                std::vector<std::string> categoryNames, std::string genericName, std::string comment,
                const std::string& description);

const std::string& GetAppName();
const std::string& GetAppDisplayName();
const std::string& GetAppVersionText();
AppVersionParts GetAppVersionParts();
int32_t GetAppVersionNumber();
bool GetAppFlag();

}  // namespace bh
