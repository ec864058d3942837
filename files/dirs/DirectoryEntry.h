#pragma once
// One entry of a folder listing as the listing's callers see it.
#include <cstdint>
#include <string>

namespace bh {

struct DirectoryEntry {
  uint64_t lastModified = 0;  // seconds since 1970
  uint64_t created = 0;       // seconds since 1970; the modification time where no birth time is kept
  uint64_t length = 0;        // bytes; 0 for a folder
  bool isDirectory = false;
  std::string name;  // UTF-8, as the file system has it
};

// Which entries a listing leaves out besides devices, FIFOs and sockets.
enum class HiddenEntries : uint8_t { Exclude, Include };

}  // namespace bh
