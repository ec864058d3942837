#pragma once
// The blocking part of a folder listing, run on a worker thread: the open
// folder and its names, sorted, handed out in batches. The names are read
// and sorted when the search opens (file systems such as ext4 list in hash
// order, and callers show and compare listings in name order); the folder
// stays open until the search is closed, so the entries form can look each
// entry up as its batch is made. One thread at a time uses a search.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/dirs/DirectoryEntry.h"
#include "files/path/ComponentPath.h"

namespace bh {

class DirectorySearch {
 public:
  // Opens the folder and reads its names. "." and "..", devices, FIFOs and
  // sockets are left out, and so are names starting with "." unless hidden
  // entries are included. Returns 0 with the search, or the error code of
  // the failure: 3 for a missing folder (or a file in its place), 5 when
  // it may not be read, 123 for an invalid component.
  static uint32_t Open(const ComponentPath& path, HiddenEntries hidden, std::unique_ptr<DirectorySearch>& search);

  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // The next names (or entries) until the batch holds `limit` of them or
  // the names run out. Returns 0, or the error that ends the listing: the
  // folder was removed since it was opened. An entry that vanished since
  // the folder was read is left out of the entries form.
  uint32_t NextNames(uint64_t limit, std::vector<std::string>& batch);
  uint32_t NextEntries(uint64_t limit, std::vector<DirectoryEntry>& batch);

  // Closes the folder; the search hands out nothing more. Idempotent.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The folder's descriptor, or -1 once closed; for log lines.
  int Descriptor() const { return fd_; }
  size_t Remaining() const { return names_.size() - next_; }
  // What reading the folder cost for usage accounting: each entry that the
  // kind and hidden filters let through ("." and ".." among them) costs
  // its name's length plus 256.
  uint64_t ReadCost() const { return readCost_; }

 private:
  explicit DirectorySearch(int fd) : fd_(fd) {}
  uint32_t CheckFolder() const;

  int fd_;
  std::vector<std::string> names_;
  size_t next_ = 0;
  uint64_t readCost_ = 0;
};

}  // namespace bh
