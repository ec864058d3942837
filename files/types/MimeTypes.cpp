#include "files/types/MimeTypes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/object/HashName.h"

namespace bh {
namespace {

struct MimeRow {
  uint32_t id;
  uint16_t type;
};

#include "files/types/MimeTable.inc"

constexpr const char* kDefaultType = "application/octet-stream";

constexpr bool RowsAreSorted() {
  for (size_t i = 1; i < std::size(kMimeRows); ++i) {
    if (kMimeRows[i - 1].id >= kMimeRows[i].id) return false;
  }
  return true;
}
static_assert(RowsAreSorted(), "the lookup is a binary search over the ids");

}  // namespace

std::string MimeTypes::Lookup(std::string extension) {
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension.empty()) return kDefaultType;
  const uint32_t id = HashName(extension);
  const auto row = std::lower_bound(std::begin(kMimeRows), std::end(kMimeRows), id,
                                    [](const MimeRow& r, uint32_t key) { return r.id < key; });
  if (row == std::end(kMimeRows) || row->id != id) return kDefaultType;
  return kMimeTypeTexts[row->type];
}

}  // namespace bh
