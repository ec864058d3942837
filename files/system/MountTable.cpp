#include "files/system/MountTable.h"

#include <fstream>
#include <sstream>

namespace bh {
namespace {

// Mount points escape blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool IsComponentPrefix(const std::string& mount, const std::string& path) {
  if (mount == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, mount.size(), mount) != 0) return false;
  return path.size() == mount.size() || path[mount.size()] == '/';
}

}  // namespace

std::vector<std::string> ReadMountPoints() {
  std::vector<std::string> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint ...
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (fields >> id >> parent >> device >> root >> mountPoint) mounts.push_back(Unescape(mountPoint));
  }
  return mounts;
}

std::string MountPointOf(const std::string& resolvedPath) {
  std::string best = "/";
  for (const std::string& mount : ReadMountPoints()) {
    if (mount.size() > best.size() && IsComponentPrefix(mount, resolvedPath)) best = mount;
  }
  return best;
}

}  // namespace bh
