#include "files/system/ShareTable.h"

#include <map>
#include <mutex>
#include <utility>

namespace bh {
namespace {

struct Entry {
  uint8_t access;
  uint8_t share;
};

struct Table {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::map<uint64_t, Entry>> files;
  uint64_t nextId = 1;
};

Table& TheTable() {
  static Table* table = new Table;  // lives as long as any open file may
  return *table;
}

bool Compatible(const Entry& held, uint8_t access, uint8_t share) {
  if ((access & kShareRead) && !(held.share & kShareRead)) return false;
  if ((access & kShareWrite) && !(held.share & kShareWrite)) return false;
  if ((held.access & kShareRead) && !(share & kShareRead)) return false;
  if ((held.access & kShareWrite) && !(share & kShareWrite)) return false;
  return true;
}

}  // namespace

ShareLease::ShareLease(ShareLease&& other) noexcept
    : device_(other.device_), inode_(other.inode_), id_(std::exchange(other.id_, 0)) {}

ShareLease& ShareLease::operator=(ShareLease&& other) noexcept {
  if (this != &other) {
    Release();
    device_ = other.device_;
    inode_ = other.inode_;
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool ShareLease::Acquire(dev_t device, ino_t inode, uint8_t access, uint8_t share) {
  Release();
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& opens = table.files[{device, inode}];
  for (const auto& [id, entry] : opens) {
    if (!Compatible(entry, access, share)) {
      return false;
    }
  }
  id_ = table.nextId++;
  device_ = device;
  inode_ = inode;
  opens.emplace(id_, Entry{access, share});
  return true;
}

void ShareLease::Release() {
  if (id_ == 0) return;
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto it = table.files.find({device_, inode_});
  if (it != table.files.end()) {
    it->second.erase(id_);
    if (it->second.empty()) table.files.erase(it);
  }
  id_ = 0;
}

}  // namespace bh
