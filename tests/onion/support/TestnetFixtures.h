#pragma once
// The documents saved from a private tor network, and the authority list
// seam that points a directory at test authorities.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/text/HexEncode.h"
#include "onion/directory/DirectoryAuthorities.h"

namespace bh::test {

// Documents saved from a private three-authority tor network: the
// authorities' certificates, a consensus, and the diff from that consensus
// to the next one.
inline std::string ReadTestnetFixture(const char* name) {
  const char* source = std::getenv("BH_SOURCE_DIR");
  const std::filesystem::path root = source != nullptr ? std::filesystem::path(source) / "tests" / "onion"
                                                       : std::filesystem::path(__FILE__).parent_path().parent_path();
  const auto path = root / "fixtures" / "testnet" / name;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the directory's authority list at a file of the given records
// (identity digests), for as long as it lives.
class ScopedAuthorityList {
 public:
  explicit ScopedAuthorityList(const std::vector<std::string>& idhashes) {
    path_ = std::filesystem::temp_directory_path() / ("bh-authorities-" + std::to_string(::getpid()) + ".txt");
    std::ofstream out(path_, std::ios::binary);
    int port = 9000;
    for (const std::string& id : idhashes) {
      out << "auth\n" << HexEncode(id) << "\n" << HexEncode(id) << "\n127.0.0.1:" << ++port << "\n\n";
    }
    out.close();
    setenv(kTorDirectoriesVariable, path_.c_str(), 1);
  }
  ~ScopedAuthorityList() {
    unsetenv(kTorDirectoriesVariable);
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace bh::test
