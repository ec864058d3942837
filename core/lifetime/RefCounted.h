#pragma once
// RefCounted<T> completes an implementation class T with the one reference
// count of the object: AddRef and Release of every interface of T reach it.
//
// The count is 0 after construction; the creator takes the first reference.
// The Release that drops the last reference deletes the object on the calling
// thread. From the moment the destructor of this level has run, the object's
// interface tables are those of T, whose AddRef and Release do nothing, so a
// member or child that drops a reference on the dying object during teardown
// cannot start a second destruction.
#include <atomic>
#include <cstdint>
#include <utility>

#include "core/lifetime/LiveObjectCount.h"

namespace bh {

template <class T>
class RefCounted final : public T {
 public:
  // T is complete before the object counts as live: a constructor of T that
  // throws leaves the live-object count untouched.
  template <class... Args>
  explicit RefCounted(Args&&... args) : T(std::forward<Args>(args)...) {
    AddLiveObject();
  }

  // The count of live objects goes down before any member of T is destroyed.
  ~RefCounted() { RemoveLiveObject(); }

  void AddRef() override { count_.fetch_add(1, std::memory_order_relaxed); }

  void Release() override {
    // acq_rel: the thread that destroys sees every write the other holders
    // made before they released.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // For tests and diagnostics only; the value may be stale at once.
  int32_t DebugRefCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
};

// Uncounted<T> completes T for an object whose lifetime is not counted: a
// static singleton, a service factory, or a handler held by value inside
// another object. Taking and dropping references on it never ends its life and
// it is not in the live-object count.
template <class T>
class Uncounted : public T {
 public:
  template <class... Args>
  explicit Uncounted(Args&&... args) : T(std::forward<Args>(args)...) {}
  void AddRef() override {}
  void Release() override {}
};

}  // namespace bh
