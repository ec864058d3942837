// Shared main of every test binary: the user's folders point into a private
// temporary folder so that no test touches the real home directory.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char pattern[] = "/tmp/bhtest.XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root) {
    const std::string r = root;
    setenv("HOME", r.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", r.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (r + "/.local/share").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (r + "/Desktop").c_str(), 1);
    setenv("BH_TEST_ROOT", r.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (root) {
    const std::string cmd = std::string("rm -rf '") + root + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
  return rc;
}
