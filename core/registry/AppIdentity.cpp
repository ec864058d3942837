#include "core/registry/AppIdentity.h"

namespace bh {
namespace {

struct Identity {
  std::string name = "AppName";
  std::string displayName = "App Disp Name";
  AppVersionParts versionParts;
  std::string versionText;
  int32_t versionNumber = 0;
  std::vector<std::string> categoryNames;
  std::string genericName = "Generic App Name";
  std::string comment = "App Comment";
  std::string description;
};

Identity& TheIdentity() {
  static Identity identity;
  return identity;
}

}  // namespace

void SetAppInfo(std::string name, std::string displayName, int32_t versionMajor, int32_t versionMinor,
                int32_t versionPatch, const std::string& versionText, int32_t versionNumber,
                std::vector<std::string> categoryNames, std::string genericName, std::string comment,
                const std::string& description) {
  Identity& id = TheIdentity();
  id.name = std::move(name);
  id.displayName = std::move(displayName);
  id.versionParts = {versionMajor, versionMinor, versionPatch};
  id.versionText = versionText;
  id.versionNumber = versionNumber;
  id.categoryNames = std::move(categoryNames);
  id.genericName = std::move(genericName);
  id.comment = std::move(comment);
  id.description = description;
}

const std::string& GetAppName() { return TheIdentity().name; }
const std::string& GetAppDisplayName() { return TheIdentity().displayName; }
const std::string& GetAppVersionText() { return TheIdentity().versionText; }
AppVersionParts GetAppVersionParts() { return TheIdentity().versionParts; }
int32_t GetAppVersionNumber() { return TheIdentity().versionNumber; }
bool GetAppFlag() { return true; }

}  // namespace bh
