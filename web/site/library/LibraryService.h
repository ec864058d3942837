#pragma once
// The site library service ("library"): its class registrations and the
// module functions that the library's classes share. Everything here runs
// on the main thread and never fails: a missing or mistyped property reads
// as empty text, 0 or false.
#include <cstdint>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/Value.h"
#include "web/site/SharedCallables.h"

namespace bh {

struct IChildList;

// Set whenever a persistent property of a library node changes or a node is
// destroyed; the settings store reads and clears it to know when to save the
// library.
extern uint8_t LibraryChangedFlag;

namespace library {

// The value of an integer Value of any width as a signed 64-bit number, else 0.
int64_t IntOf(const Value& value);
// Get through the object's IProp; Empty when it has none.
Value GetProp(IObj* object, uint32_t key);
// Sends a message through IMsg; Absent when the object has none.
Value SendMessage(IObj* object, uint32_t message, const Value& argument);
// The owner through IOwned, without a reference.
ObjRef<IObj> OwnerOf(IObj* object);
// The site's web application object: the direct child of the sites service
// whose `name` equals `siteName`.
ObjRef<IObj> FindSiteObject(const Value& siteName);
// The first direct child of `container` whose `key` equals `value`, through
// the container's index when it keeps one for the key.
ObjRef<IObj> FindDirectChildByProperty(IObj* container, const Value& value, uint32_t key);

// "forum", "page", "files" or the folder's own page type.
std::string EffectivePageType(IProp& node);
// The web address of the node and of the site that holds it.
std::string EntryUrl(IProp& node);
std::string SiteUrl(IProp& node);
// The protection that applies to the folder (possibly empty).
std::string EffectiveProtection(IProp& folder);
// Lowers an integer property by one, not below zero, storing an Int64.
void DecrementCounter(IProp& object, uint32_t key);
// The same, but a negative delta takes the value at most down to 0.
int64_t AddToIntPropertyFloored(IProp& object, uint32_t key, int64_t delta);

// Charges the current thread's work to the library's usage category for the
// scope's lifetime.
class LibraryUsageScope {
 public:
  explicit LibraryUsageScope(uint32_t subcategory);
  ~LibraryUsageScope();
  LibraryUsageScope(const LibraryUsageScope&) = delete;
  LibraryUsageScope& operator=(const LibraryUsageScope&) = delete;

 private:
  uint16_t saved_;
  bool active_;
};

// The application's `load_status` is `terminating` or `quitting`.
bool ApplicationIsClosing();

}  // namespace library
}  // namespace bh
