#include "web/render/templates/KeyedLock.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/files/system/AppLoop.h"

namespace bh::test {
namespace {

struct Log {
  std::string order;
  KeyedLockRelease Acquire(const Value& key, char name) {
    return AcquireKeyedLock(key, [this, name] { order.push_back(name); });
  }
};

TEST(KeyedLockTest, GrantsInOrderEachFromItsOwnTask) {
  Log log;
  KeyedLockRelease a = log.Acquire(Value("k"), 'A');
  KeyedLockRelease b = log.Acquire(Value("k"), 'B');
  KeyedLockRelease c = log.Acquire(Value("k"), 'C');
  EXPECT_EQ(log.order, "");  // never inside the call
  Drain();
  EXPECT_EQ(log.order, "A");
  a();
  EXPECT_EQ(log.order, "A");  // the next grant is a posted task
  Drain();
  EXPECT_EQ(log.order, "AB");
  b();
  Drain();
  EXPECT_EQ(log.order, "ABC");
  c();
  EXPECT_EQ(KeyedLockTableSize(), 0u);
}

TEST(KeyedLockTest, WithdrawalsBeforeTheGrant) {
  {  // B withdraws while A holds: C follows A.
    Log log;
    KeyedLockRelease a = log.Acquire(Value("k"), 'A');
    KeyedLockRelease b = log.Acquire(Value("k"), 'B');
    KeyedLockRelease c = log.Acquire(Value("k"), 'C');
    Drain();
    b();
    a();
    Drain();
    EXPECT_EQ(log.order, "AC");
    c();
    c();  // a second call changes nothing
  }
  {  // A withdraws before its grant ran and nobody waits.
    Log log;
    KeyedLockRelease a = log.Acquire(Value("k"), 'A');
    a();
    EXPECT_EQ(KeyedLockTableSize(), 0u);
    Drain();
    EXPECT_EQ(log.order, "");
  }
  {  // A withdraws before its grant ran while B waits: B is granted.
    Log log;
    KeyedLockRelease a = log.Acquire(Value("k"), 'A');
    KeyedLockRelease b = log.Acquire(Value("k"), 'B');
    a();
    Drain();
    EXPECT_EQ(log.order, "B");
    b();
  }
  EXPECT_EQ(KeyedLockTableSize(), 0u);
}

TEST(KeyedLockTest, KeysAreIndependent) {
  Log log;
  KeyedLockRelease a = log.Acquire(Value("users"), 'A');
  KeyedLockRelease b = log.Acquire(Value(StringList{"users"}), 'B');
  KeyedLockRelease c = log.Acquire(Value("other"), 'C');
  Drain();
  EXPECT_EQ(log.order.size(), 3u);
  EXPECT_EQ(KeyedLockTableSize(), 3u);
  a();
  b();
  c();
  EXPECT_EQ(KeyedLockTableSize(), 0u);
}

}  // namespace
}  // namespace bh::test
