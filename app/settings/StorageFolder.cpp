#include "app/settings/StorageFolder.h"

#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/object/IProp.h"
#include "core/registry/AppIdentity.h"
#include "platform/DesktopFolder.h"

namespace bh {
namespace {

struct Overrides {
  std::optional<ComponentPath> appFolder;
  std::optional<ComponentPath> desktop;
  std::optional<ComponentPath> documents;
};

Overrides& TheOverrides() {
  static Overrides overrides;
  return overrides;
}

ComponentPath HomeChild(const char* child) {
  const char* home = std::getenv("HOME");
  ComponentPath path = SplitPath(home ? home : "/");
  for (const std::string& part : SplitPath(child)) path.push_back(part);
  return path;
}

}  // namespace

ComponentPath GetAppFolderPath() {
  if (TheOverrides().appFolder) return *TheOverrides().appFolder;
  const char* data = std::getenv("XDG_DATA_HOME");
  ComponentPath path = data && data[0] == '/' ? SplitPath(data) : HomeChild(".local/share");
  path.push_back(GetAppName().empty() ? std::string("brindlehost") : GetAppName());
  return path;
}

void SetAppFolderOverride(ComponentPath path) { TheOverrides().appFolder = std::move(path); }

ComponentPath GetDesktopFolderPath() {
  if (TheOverrides().desktop) return *TheOverrides().desktop;
  return SplitPath(platform::DesktopFolder());
}

void SetDesktopFolderOverride(ComponentPath path) { TheOverrides().desktop = std::move(path); }

ComponentPath GetDocumentsFolder() {
  if (TheOverrides().documents) return *TheOverrides().documents;
  return HomeChild("Documents");
}

void SetDocumentsFolderOverride(ComponentPath path) { TheOverrides().documents = std::move(path); }

void ClearFolderOverrides() { TheOverrides() = Overrides(); }

ComponentPath StorageConfigPath(IProp& appObject) {
  ComponentPath path = appObject.GetRef(Value(ids::kConfigPath)).GetStringList();
  if (path.empty()) {
    // Without a configuration folder the two components are relative: to the
    // current folder, never to the root of the file system.
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) path = SplitPath(buffer);
  }
  path.push_back("0_storage");
  path.push_back("config");
  return path;
}

void StorageFolderLayer::OnLoadStatusChanged(IProp& appObject, const Value& newValue, const Value& oldValue) {
  assert(GetApplication().IsMainThread());
  if (newValue == Value(Application::kStateRunning)) {
    if (appObject.GetRef(Value(kPortableKey)).IsTrue()) {
      SetSetting(Value(kStorageFolderSettingKey), Value(StringList(StorageConfigPath(appObject))));
    }
    return;
  }
  if (newValue == Value(Application::kStateTerminating)) {
    Teardown();
    return;
  }
  if (!oldValue.IsEmpty() || newValue.IsEmpty()) return;
  appObject.Set(Value(kPortableKey), Value(int32_t{1}));
  savedAppFolder_ = GetAppFolderPath();
  const ComponentPath storage = StorageConfigPath(appObject);
  SetAppFolderOverride(storage);
  SetDesktopFolderOverride(storage);
  SetDocumentsFolderOverride(GetDesktopFolderPath());
}

void StorageFolderLayer::Teardown() {
  if (pendingAssociation_.IsEmpty()) return;
  if (GetSetting(Value(kWriteAssociationsSettingKey)).IsTrue() && writer_) writer_(pendingAssociation_);
  pendingAssociation_ = Value();
}

}  // namespace bh
