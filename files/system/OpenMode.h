#pragma once
// The open-mode letters of files, read as a set: order and repetition do
// not matter, blanks and bytes from 0x80 up are skipped, unknown letters
// have no effect.
//   r  read access            w  write access
//   c  create when missing    e  with c: the file must not exist yet
//   t  with c and w: truncate an existing file
//   o  others may write the file while it is open
//   s  make the file sparse   f  flush before closing
//   g  flush before reading the last-write time
//   p  private: only the owner may read or write the file (a created file
//      gets mode 0600, an existing one written to is set to it)
#include <bitset>
#include <string_view>

namespace bh {

class OpenMode {
 public:
  explicit OpenMode(std::string_view letters);

  bool Has(char letter) const { return static_cast<unsigned char>(letter) < 128 && set_[static_cast<unsigned char>(letter)]; }
  bool Reads() const { return Has('r'); }
  bool Writes() const { return Has('w'); }
  bool Creates() const { return Has('c'); }
  bool CreatesNew() const { return Has('c') && Has('e'); }
  bool Truncates() const { return Has('c') && Has('t') && Has('w') && !Has('e'); }
  bool SharesWrite() const { return Has('o'); }
  bool FlushesOnClose() const { return Has('f'); }
  bool FlushesBeforeLMTime() const { return Has('g'); }
  bool Private() const { return Has('p'); }
  // The permission bits for open(2) when it creates the file.
  unsigned CreateMode() const { return Private() ? 0600u : 0666u; }

  // The flags for open(2), without O_TRUNC: truncation waits until the
  // sharing check has passed.
  int OpenFlags() const;

 private:
  std::bitset<128> set_;
};

}  // namespace bh
