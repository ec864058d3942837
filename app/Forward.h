#pragma once
// Class declarations of the app module.

namespace bh {

class EventLogCore;
class FilesEventLog;
struct EventLogKind;
class SettingsStore;
class StorageFolderLayer;
struct StoreLoadRequest;
struct StoreLoadResult;

}  // namespace bh
