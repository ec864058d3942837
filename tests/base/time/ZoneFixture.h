#pragma once
// Runs a test under a POSIX TZ rule and puts the previous zone back.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace bh {

class ZoneTest : public ::testing::Test {
 protected:
  ZoneTest() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~ZoneTest() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* rule) {
    setenv("TZ", rule, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace bh
