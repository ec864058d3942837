#pragma once
// A private folder for one test, removed with everything in it afterwards.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "files/path/ComponentPath.h"

namespace bh::test {

class TempFolder {
 public:
  TempFolder() {
    const char* root = std::getenv("BH_TEST_ROOT");
    std::string pattern = std::string(root ? root : "/tmp") + "/files.XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    if (!path_.empty()) nftw(path_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Text() const { return path_; }
  std::string Text(const std::string& relative) const { return path_ + "/" + relative; }
  // The folder's component path with `more` components appended.
  ComponentPath Path(std::initializer_list<std::string> more = {}) const {
    ComponentPath path = SplitPath(path_);
    path.insert(path.end(), more.begin(), more.end());
    return path;
  }

  void Write(const std::string& relative, const std::string& contents) const {
    std::ofstream out(Text(relative), std::ios::binary);
    out << contents;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Text(relative), std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Text(relative).c_str(), &st) == 0;
  }
  void MakeFolder(const std::string& relative) const { mkdir(Text(relative).c_str(), 0700); }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

  std::string path_;
};

}  // namespace bh::test
