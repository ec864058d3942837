#pragma once
// A counted object with two interface parts for tests of counted pointers and
// values. The IFoo part is its identity. It lives on the test's stack and
// records, instead of freeing itself, what happens to its count.
#include <atomic>
#include <functional>
#include <string>

#include "core/object/IObj.h"

namespace bh::test {

struct IFoo : IObj {
  static constexpr InterfaceId kId = BH_ID("IFoo");
};
struct IBar : IObj {
  static constexpr InterfaceId kId = BH_ID("IBar");
};

class Probe final : public IFoo, public IBar {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == IFoo::kId) return static_cast<IFoo*>(this);
    if (id == IBar::kId) return static_cast<IBar*>(this);
    return nullptr;
  }
  void AddRef() override {
    ++count;
    ++adds;
    log.push_back('+');
  }
  void Release() override {
    log.push_back('-');
    ++releases;
    if (--count == 0) {
      ++zero_hits;
      if (on_zero) on_zero();
    }
  }

  IObj* Identity() { return static_cast<IFoo*>(this); }
  IBar* Bar() { return static_cast<IBar*>(this); }

  std::atomic<int> count{0};
  int adds = 0;
  int releases = 0;
  // Times the count came down to zero.
  int zero_hits = 0;
  // '+' for each AddRef, '-' for each Release, in order.
  std::string log;
  std::function<void()> on_zero;
};

}  // namespace bh::test
