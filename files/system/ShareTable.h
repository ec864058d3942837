#pragma once
// Sharing between the open files of this process. The file system itself
// lets any number of writers open a file; the rest of the system expects
// the rule it was written for instead: an open that wants to read or write
// needs every earlier open of the file to share that access, and it must in
// turn share whatever access the earlier opens hold. A second writer of a
// file therefore gets the sharing violation and retries later.
#include <sys/types.h>

#include <cstdint>

namespace bh {

enum ShareAccess : uint8_t {
  kShareNone = 0,
  kShareRead = 1,
  kShareWrite = 2,
};

// One open's entry in the table, dropped when the lease goes.
class ShareLease {
 public:
  ShareLease() = default;
  ~ShareLease() { Release(); }
  ShareLease(ShareLease&& other) noexcept;
  ShareLease& operator=(ShareLease&& other) noexcept;
  ShareLease(const ShareLease&) = delete;
  ShareLease& operator=(const ShareLease&) = delete;

  bool IsHeld() const { return id_ != 0; }
  void Release();

  // Enters an open of the file (device, inode) with the access it holds and
  // the access it shares. False, and nothing entered, on a conflict.
  bool Acquire(dev_t device, ino_t inode, uint8_t access, uint8_t share);

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t id_ = 0;
};

}  // namespace bh
