#pragma once
// The two folder classes of the site library. A LibraryFolder below a
// LibraryRootFolder is a site; deeper ones are page folders (the "0_page"
// storage folders included). A LibraryRootFolder stands for one configured
// sites folder; its `name` is the folder's path as a list of components.
#include "web/site/library/LibraryFolderBase.h"

namespace bh {

class LibraryFolder : public LibraryFolderBase {
 public:
  bool IsRootFolder() const override { return false; }

 protected:
  bool GetOwnComputed(uint32_t id, bool stringKey, Value& out) override;
};

class LibraryRootFolder : public LibraryFolderBase {
 public:
  bool IsRootFolder() const override { return true; }

 protected:
  bool GetOwnComputed(uint32_t id, bool stringKey, Value& out) override;
};

}  // namespace bh
