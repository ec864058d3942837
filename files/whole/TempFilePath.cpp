#include "files/whole/TempFilePath.h"

#include <mutex>
#include <set>
#include <string>

namespace bh {
namespace {

struct Reserved {
  std::mutex mutex;
  std::set<ComponentPath> paths;
};

Reserved& TheReserved() {
  static Reserved* reserved = new Reserved;  // released into by replacements until the process ends
  return *reserved;
}

}  // namespace

TempPathReservation::TempPathReservation(const ComponentPath& target) : path_(target) {
  const std::string name = path_.empty() ? std::string() : path_.back();
  if (path_.empty()) path_.emplace_back();
  Reserved& reserved = TheReserved();
  std::lock_guard lock(reserved.mutex);
  for (uint64_t number = 0;; ++number) {
    path_.back() = number == 0 ? name + ".tmp" : name + "." + std::to_string(number) + ".tmp";
    if (reserved.paths.insert(path_).second) break;
  }
  held_ = true;
}

void TempPathReservation::Release() {
  if (!held_) return;
  held_ = false;
  Reserved& reserved = TheReserved();
  std::lock_guard lock(reserved.mutex);
  reserved.paths.erase(path_);
}

}  // namespace bh
