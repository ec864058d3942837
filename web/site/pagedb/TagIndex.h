#pragma once
// TagIndex: the page index of the `pagedb` service. The site library's page
// folders register their pages here (path and page properties) whenever
// their page information changes, and take them out again with the removal
// callable they were given. The index keeps, per tag key, the pages that
// carry the tag in registration order; the pages that have any tag; and the
// set of pages that wait for moderation. The web side asks it for pages by
// tag, for related pages, and for moderation states.
//
// Main thread only. A removal callable stays valid for as long as the index
// lives and does nothing once the index is gone or after its first call.
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "web/site/pagedb/IPageDB.h"

namespace bh {

inline constexpr uint32_t kPageDbService = 0x14364a08u;
inline constexpr uint32_t kTypePageDb = 0x14364a08u;
inline constexpr uint32_t kTypePageDbEntry = 0xddbfc83au;
inline constexpr uint32_t kTypePageDbSite = 0x7b1ceb9du;

// The key under which a tag text is stored and looked up: runs of spaces
// made one, leading and trailing spaces gone, control characters replaced,
// case and accents folded. Empty means no tag.
std::string NormalizeTag(std::string_view tag);
// The non-empty tag keys of a comma-separated tags text, in order.
std::vector<std::string> TagKeys(std::string_view tags);

class TagIndex : public ObjectImpl<ContainerObjectBase, IPageDB> {
 public:
  TagIndex();
  ~TagIndex() override;

  Value AddPage(const StringList& path, const PropertyMap& properties) override;
  ValueList QueryByTags(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                        const std::string& tags, uint32_t offset, uint32_t limit) override;
  ValueList RelatedPages(const StringList& include, const StringList& exclude, const StringList& excludedPath,
                         const std::string& tags, ValueList& history, uint32_t offset, uint32_t limit) override;
  ValueList ListNeedsModerationBelow(const StringList& prefix) override;
  bool NeedsModeration(const StringList& path) override;

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

  // For tests and diagnostics.
  size_t TagCount() const;
  size_t TaggedPageCount() const;

  // One registration's path and properties, shared by its records: they
  // never change once registered.
  struct Page {
    StringList path;
    PropertyMap properties;
  };
  struct PageRecord {
    uint32_t tagPosition = 0;
    uint64_t time = 0;
    std::shared_ptr<const Page> page;
  };
  struct State {
    std::map<std::string, std::list<PageRecord>> tags;
    std::list<std::pair<StringList, std::string>> taggedPages;
    std::set<StringList> moderation;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace bh
