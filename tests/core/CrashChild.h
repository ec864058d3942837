#pragma once
// What the crash tests' children share: the role they were started for, the
// folder that stands in for their desktop, and the test that a crash
// restarts (this binary again, with "-e" and GTEST_FILTER in its
// environment).
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"

namespace bh::test {

inline const char* ChildRole(const char* variable) { return std::getenv(variable); }

// The child's own temporary root is empty and would outlive a crash; the
// desktop is the one the parent chose.
inline void EnterChildDesktop() {
  if (const char* root = std::getenv("BH_TEST_ROOT")) rmdir(root);
  if (const char* desktop = std::getenv("BH_CHILD_DESKTOP")) setenv("XDG_DESKTOP_DIR", desktop, 1);
}

// Environment for a child that may crash: its role, its desktop, and what
// a restart of it runs and where that records itself.
inline std::vector<std::string> CrashChildEnvironment(const std::string& roleVariable, const std::string& role,
                                                      const std::string& desktop, const std::string& marker) {
  return {roleVariable + "=" + role, "BH_CHILD_DESKTOP=" + desktop, "BH_CRASH_MARKER=" + marker,
          "GTEST_FILTER=CrashRestart.Run"};
}

}  // namespace bh::test
