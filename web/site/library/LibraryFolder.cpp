#include "web/site/library/LibraryFolder.h"

#include "files/path/ComponentPath.h"
#include "web/site/library/FolderMachinery.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"

namespace bh {

using namespace library;

namespace {

Value IconList(std::initializer_list<uint32_t> icons) {
  ValueList list;
  for (uint32_t icon : icons) list.emplace_back(icon);
  return Value(std::move(list));
}

}  // namespace

bool LibraryFolder::GetOwnComputed(uint32_t id, bool, Value& out) {
  switch (id) {
    case kIsSite:
      out = GetProp(OwnerOf(Self()).Get(), kIsRootItem);
      return true;
    case kSName:
      out = Prop(kName);
      return true;
    case kIsDirectory:
      out = Value(int32_t(1));
      return true;
    case kDName: {
      const std::string type = EffectivePageType(*this);
      ValueList cell;
      if (type == "files") {
        cell.push_back(IconList({BH_ID("folder")}));
      } else if (type == "forum") {
        cell.push_back(IconList({BH_ID("forum")}));
      } else if (type == "page") {
        cell.push_back(IconList({BH_ID("file")}));
      } else {
        cell.push_back(IconList({BH_ID("command")}));
      }
      cell.push_back(Prop(kName));
      if (type == "page") {
        const Value info = GetStored(kPageInfo);
        const Value& needmod = info.GetMap().GetByName("needmod");
        if (needmod.IsTrue() && needmod != Value("0")) cell.push_back(IconList({BH_ID("create")}));
      }
      out = Value(std::move(cell));
      return true;
    }
    case kTtName:
      out = Value(PageTooltip(*this));
      return true;
    default:
      return false;
  }
}

bool LibraryRootFolder::GetOwnComputed(uint32_t id, bool, Value& out) {
  switch (id) {
    case kIsDirectory:
    case kIsRootItem:
      out = Value(int32_t(1));
      return true;
    case kVname:
    case kSName:
      out = Prop(kRootVname);
      return true;
    case kDName:
      out = Value(ValueList{IconList({BH_ID("folder")}), Prop(kRootVname)});
      return true;
    case kTtName:
      out = Value(JoinPath(Prop(kName).GetStringList()));
      return true;
    default:
      return false;
  }
}

}  // namespace bh
