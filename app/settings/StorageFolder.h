#pragma once
// The storage folder: the program keeps its own files (the settings stores
// among them) in "<configuration folder>/0_storage/config" instead of the
// user's profile folders. When the application object takes its first run
// state, the application-data, desktop and documents folders are pointed
// there and the application is marked "portable".
//
// The three folders are process-wide; until an override is set they are the
// XDG folders ($XDG_DATA_HOME/<app name>, the desktop folder, $HOME/Documents).
// Main thread only.
#include <cstdint>
#include <functional>

#include "core/object/HashName.h"
#include "core/object/Value.h"
#include "files/path/ComponentPath.h"
#include "app/AppIds.h"

namespace bh {

struct IProp;

using ids::kLoadStatus;
using ids::kConfigPath;
static_assert(ids::kLoadStatus == HashName("load_status") && ids::kConfigPath == HashName("config_path") &&
              kPortableKey == HashName("portable"));

ComponentPath GetAppFolderPath();
void SetAppFolderOverride(ComponentPath path);
ComponentPath GetDesktopFolderPath();
void SetDesktopFolderOverride(ComponentPath path);
ComponentPath GetDocumentsFolder();
void SetDocumentsFolderOverride(ComponentPath path);
// Forgets the three overrides (tests).
void ClearFolderOverrides();

// "config_path" of the application object (empty unless it is a list of
// strings) followed by "0_storage" and "config".
ComponentPath StorageConfigPath(IProp& appObject);

// The storage-folder part of the application object.
class StorageFolderLayer {
 public:
  // Writes the file associations held in a request (set by the part of the
  // system that makes them).
  using AssociationWriter = std::function<void(const Value& request)>;

  // The hook run when "load_status" changes: "running" records the storage
  // folder in the settings (portable mode), "terminating" runs the teardown,
  // and the first state other than those sets the overrides.
  void OnLoadStatusChanged(IProp& appObject, const Value& newValue, const Value& oldValue);
  // Writes a pending association request when the setting allows it, then
  // forgets the request.
  void Teardown();

  void SetPendingAssociation(Value request) { pendingAssociation_ = std::move(request); }
  void SetAssociationWriter(AssociationWriter writer) { writer_ = std::move(writer); }
  const ComponentPath& SavedAppFolder() const noexcept { return savedAppFolder_; }

 private:
  ComponentPath savedAppFolder_;
  Value pendingAssociation_;
  AssociationWriter writer_;
};

}  // namespace bh
