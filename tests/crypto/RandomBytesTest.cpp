#include "crypto/RandomBytes.h"

#include <atomic>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "crypto/Bcrypt.h"

namespace bh {
namespace {

std::atomic<int> g_calls{0};

bool CountingSource(void* buffer, size_t count) {
  ++g_calls;
  std::memset(buffer, 0xA5, count);
  return true;
}

// A source that writes predictable bytes and then reports failure, as a
// broken generator might.
bool FailingSource(void* buffer, size_t count) {
  ++g_calls;
  std::memset(buffer, 0x42, count);
  return false;
}

// Puts the kernel source back however the test ends.
class RandomSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = 0; }
  void TearDown() override { SetRandomSource(nullptr); }
};

TEST_F(RandomSourceTest, CountsAndFreshness) {
  EXPECT_EQ(RandomBytes(0), "");
  for (uint32_t n : {1u, 10u, 16u, 32u, 64u, 100000u}) {
    EXPECT_EQ(RandomBytes(n).size(), n);
  }
  // 2^-256 chance of a false failure.
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
}

TEST_F(RandomSourceTest, ZeroCountDoesNotAskTheSource) {
  SetRandomSource(&CountingSource);
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(RandomBytes(3), "\xA5\xA5\xA5");
  EXPECT_EQ(g_calls, 1);
}

TEST_F(RandomSourceTest, FailingSourceAbortsInsteadOfFallingBack) {
  EXPECT_EQ(SetRandomSource(&FailingSource), &SystemRandomSource);
  EXPECT_THROW(RandomBytes(16), RandomSourceException);
  EXPECT_EQ(g_calls, 1);
  // The password hash that needs a salt is aborted too, not made with a
  // guessable one.
  EXPECT_THROW(Bcrypt("secret", 4), RandomSourceException);

  SetRandomSource(nullptr);
  EXPECT_EQ(RandomBytes(16).size(), 16u);
}

}  // namespace
}  // namespace bh
