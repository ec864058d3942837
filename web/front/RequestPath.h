#pragma once
// The parsed form of a request target that the router and the page handlers
// work with: the decoded path, its decoded segments, the raw query and the
// query parameters, and whether the target can name a page at all. A value
// type; parsing never fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/PropertyMap.h"
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "files/whole/WholeFileWrite.h"

namespace bh {

class RequestPath {
 public:
  // More segments than this never name a page.
  static constexpr size_t kMaxSegments = 30;

  RequestPath() = default;
  explicit RequestPath(std::string_view target);

  // Every segment is a safe file name that is not the system's own
  // ("0_..."), there are at most kMaxSegments, and the target is a page
  // path.
  bool IsValidPagePath() const;

  std::string path;        // percent-decoded; a final '/' stays
  std::string query;       // after the first '?', raw
  PropertyMap parameters;  // names lower-cased, values decoded
  std::vector<std::string> segments;  // split at '/' before decoding
  bool isFolder = false;              // "/" or ends with '/'
  bool trailingSlash = false;         // ends with '/' and is longer than "/"
  bool notPagePath = false;           // empty, relative, or "//"
};

// Appends `text` to the end of the file, creating it when missing, without
// reading it first (the access log's write).
CancelHandle AppendToFileEndAsync(const ComponentPath& path, std::string text, WholeWriteCompletion completion);

}  // namespace bh
