#pragma once
// The temporary file of a replacement: the target's name with ".tmp"
// appended, in the target's folder (stats.txt is written as stats.txt.tmp
// and then moved over stats.txt). Replacements of one file that overlap in
// this process each get a name of their own, stats.txt.1.tmp,
// stats.txt.2.tmp and so on, so that one never truncates or moves the
// other's half-written file. The name is held from the reservation until
// the reservation is released or destroyed.
//
// Any thread.
#include "files/path/ComponentPath.h"

namespace bh {

class TempPathReservation {
 public:
  // Reserves the first free temporary name of `target` (which has at least
  // one component).
  explicit TempPathReservation(const ComponentPath& target);
  ~TempPathReservation() { Release(); }
  TempPathReservation(const TempPathReservation&) = delete;
  TempPathReservation& operator=(const TempPathReservation&) = delete;

  const ComponentPath& Path() const { return path_; }
  void Release();

 private:
  ComponentPath path_;
  bool held_ = false;
};

}  // namespace bh
