#pragma once
// IPageDB: the process-wide index of the pages of all sites, by tag and by
// moderation state. Main thread only.
#include <cstdint>

#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"

namespace bh {

struct IPageDB : IObj {
  static constexpr InterfaceId kId = 0xb8cd1d51u;  // a fixed constant, not a hash

  // Registers a page under its path (components from the site's folder
  // down). Answers a Function Value that takes exactly this registration
  // out again (a second call does nothing), or Empty when the page is not
  // indexed (below a disabled folder or a site's storage folder).
  virtual Value AddPage(const StringList& path, const PropertyMap& properties) = 0;
  // The pages carrying any of the comma-separated tags, newest first.
  virtual ValueList QueryByTags(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                                const std::string& tags, uint32_t offset, uint32_t limit) = 0;
  // Pages related to those of a visitor's history (which the call trims,
  // reorders and extends).
  virtual ValueList RelatedPages(const StringList& include, const StringList& exclude,
                                 const StringList& excludedPath, const std::string& tags, ValueList& history,
                                 uint32_t offset, uint32_t limit) = 0;
  // The paths strictly below `prefix` that wait for moderation, in order.
  virtual ValueList ListNeedsModerationBelow(const StringList& prefix) = 0;
  virtual bool NeedsModeration(const StringList& path) = 0;

 protected:
  ~IPageDB() = default;
};

}  // namespace bh
