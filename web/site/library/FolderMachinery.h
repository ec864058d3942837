#pragma once
// The scan, message, watch and display machinery of the library folders,
// shared by both folder classes. Main thread only.
#include <functional>
#include <string>

#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"

namespace bh {

class LibraryFolderBase;
struct IObj;
struct IProp;
struct IChildList;

namespace library {

// The path components of a node on disk, and of the site that holds it.
ComponentPath PathOf(IObj* node);
ComponentPath SitePathOf(IObj* node);

// Messages to a folder (scan_soon, scan, full_scan_deep, ...). Absent for a
// message it does not handle.
Value HandleFolderMessage(LibraryFolderBase& folder, uint32_t message, const Value& argument);
// The normalised delay of scan_soon: 0 and non-integers count as 1, the
// cap is 86400.
uint32_t NormaliseScanDelay(const Value& argument);

// The process-wide scanner: entries run their job one step at a time on the
// main loop, lower priorities first, one entry per label at a time. A step
// ends by calling `done` with a callable that runs while the entry waits
// for its next turn. Calling the answer ends the entry.
using ScanDone = std::function<void(std::function<void()>)>;
using ScanStep = std::function<void(ScanDone done)>;
std::function<void()> AddScanEntry(uint32_t priority, const std::string& label, ScanStep job);

// Starts the scan job of a folder whose device is known; `entryEnd` is the
// shared slot that ends the scanner entry.
void QueueFolderScan(LibraryFolderBase& folder, uint32_t priority, const std::string& label);

// One name of a listing: control file, sub-folder or nothing. The answer
// cancels what the reader still waits for; the completion then never runs.
CancelCallable ScanFolderEntry(LibraryFolderBase& folder, const std::string& name, std::function<void()> completion);

// The end of every scan: the page information of a page folder.
void LoadPageInfo(LibraryFolderBase& folder, std::shared_ptr<std::function<void()>> entryEnd);

// Control-file contents.
std::string ParseTypeFile(std::string_view contents);
struct ProtectionNames {
  std::string self;  // the "this" section's first name
  std::string sub;   // the "sub" section's first name
};
ProtectionNames ParseProtectionFile(std::string_view contents);
// current.txt: all digits, no overflow; anything else 0.
uint32_t ParseCurrentVersion(std::string_view text);
// The page_info map from the version record and settings.txt (the folder's
// name, url and full path are added by the caller).
PropertyMap BuildPageInfoMap(std::string_view versionText, std::string_view settingsText);

// Directory watches and rescans.
void StartFolderWatch(LibraryFolderBase& folder);
void RequestRescanSoon(IObj* object);
void RequestRescanTree(IChildList* list);
void RescanTimerFired(LibraryFolderBase& folder);
// The watch's change callback (exposed for tests of the path look-up).
void OnWatchedChange(LibraryFolderBase& folder, const ComponentPath& path, bool modified);

// Computed keys of the folders; false when the key is not theirs.
bool GetFolderPathKey(LibraryFolderBase& folder, uint32_t id, Value& out);
bool GetFolderSizeKey(IProp& folder, uint32_t id, Value& out);
bool GetFolderStatusKey(LibraryFolderBase& folder, uint32_t id, Value& out);
std::string PageTooltip(LibraryFolderBase& folder);
// The tooltip from a page's address and its page_info map.
std::string PageTooltipText(const std::string& url, const PropertyMap& info);
// The protection cell: 0x02 "X" and the own protection, or 0x02 "Y" and the
// inherited one; then " / ", 0x02 "X" and the sub-folders' protection.
std::string ProtectionCell(IProp& node, const Value& own, const Value& sub);
// A node's `name` as text: a string, or the last of a list of strings.
std::string VnameOf(const Value& name);
// The path keys shared by folders and files (file, site_path, full_path,
// vname, url, effective_type, site_url).
bool GetNodePathKey(IProp& node, IObj* identity, uint32_t id, Value& out);
// The key as a 32-bit id: an integer key's value, a string key's HashName.
bool KeyId(const Value& key, bool allowString, uint32_t& id);

}  // namespace library
}  // namespace bh
