#pragma once
// Counted and non-owning pointers to one interface of an object.
//
// Objects never refer to each other by bare object pointers: a reference is a
// pointer to one interface, obtained from the object through Cast.
// InterfacePtr<I> owns one reference while it is set; ObjRef<I> owns none and
// relies on someone else keeping the object alive.
//
// A conversion to an interface the source does not derive from asks the
// object (Cast) and may give null: it is spelled as a query at the call site,
// InterfacePtr<I>(p) or p.Query<I>(), never an implicit conversion. Only a
// conversion to a base interface, which cannot fail, is implicit.
//
// Assignments store the new view first, add its reference, and only then drop
// the old one. So assigning the same object through another interface never
// lets its count touch zero, and code run by the destruction of the old object
// already sees the new value.
#include <concepts>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/object/IObj.h"

namespace bh {

class Value;

// Anything that answers Cast, AddRef and Release: every interface and every
// class that implements one.
template <class T>
concept ObjInterface = requires(T* p, InterfaceId id) {
  { p->Cast(id) } -> std::same_as<void*>;
};

// The view of `p`'s object as interface I, or null; takes no reference.
template <class I, class J>
inline I* CastTo(J* p) noexcept {
  return p ? static_cast<I*>(p->Cast(I::kId)) : nullptr;
}

// The identity of an object: its IObj view. Null stays null.
template <class J>
inline IObj* IdentityOf(J* p) noexcept {
  return CastTo<IObj>(p);
}

// Two interface pointers denote the same object when their IObj views are the
// same address (null equals null). Takes no reference.
template <class A, class B>
inline bool SameObject(A* a, B* b) noexcept {
  return IdentityOf(a) == IdentityOf(b);
}

template <class I>
class InterfacePtr {
 public:
  using Interface = I;

  InterfacePtr() noexcept = default;
  InterfacePtr(std::nullptr_t) noexcept {}

  // From a bare pointer of any interface: the object is asked for I.
  template <ObjInterface J>
  explicit InterfacePtr(J* p) noexcept : ptr_(CastTo<I>(p)) {
    if (ptr_) ptr_->AddRef();
  }

  InterfacePtr(const InterfacePtr& other) noexcept : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  InterfacePtr(InterfacePtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}

  // From a pointer to another interface J: the object is asked for I. An
  // object that does not answer I gives null and no reference; the source
  // keeps its reference. Implicit only from an interface derived from I.
  template <class J>
  explicit(!std::convertible_to<J*, I*>) InterfacePtr(const InterfacePtr<J>& other) noexcept
      : ptr_(CastTo<I>(other.Get())) {
    if (ptr_) ptr_->AddRef();
  }

  // The object of a Value of the object kind (null for any other kind), asked
  // for I, with one reference. Defined in core/object/Value.h.
  explicit InterfacePtr(const Value& v) noexcept;

  ~InterfacePtr() {
    if (ptr_) ptr_->Release();
  }

  InterfacePtr& operator=(const InterfacePtr& other) noexcept {
    if (other.ptr_ != ptr_) Replace(other.ptr_);
    return *this;
  }
  InterfacePtr& operator=(InterfacePtr&& other) noexcept {
    if (this != &other) {
      I* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  InterfacePtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }
  // From a bare pointer of I or an interface derived from it: nothing when
  // it is the address already held; otherwise the object is asked for I.
  // Any other interface goes through a query.
  template <ObjInterface J>
    requires std::convertible_to<J*, I*>
  InterfacePtr& operator=(J* p) noexcept {
    if (static_cast<const void*>(p) != static_cast<const void*>(ptr_)) Replace(CastTo<I>(p));
    return *this;
  }
  template <class J>
    requires std::convertible_to<J*, I*>
  InterfacePtr& operator=(const InterfacePtr<J>& other) noexcept {
    return *this = other.Get();
  }

  // The object asked for interface K, with a reference of its own; null when
  // it does not answer K or this is null.
  template <class K>
  [[nodiscard]] InterfacePtr<K> Query() const noexcept {
    return InterfacePtr<K>(ptr_);
  }

  // Takes over a reference the caller already owns on `p` (which must be the
  // object's I view): no Cast, no AddRef.
  static InterfacePtr Adopt(I* p) noexcept {
    InterfacePtr result;
    result.ptr_ = p;
    return result;
  }
  // Gives up the held reference to the caller without releasing it.
  [[nodiscard]] I* Detach() noexcept { return std::exchange(ptr_, nullptr); }

  void Reset() noexcept {
    if (I* old = std::exchange(ptr_, nullptr)) old->Release();
  }

  I* Get() const noexcept { return ptr_; }
  I* operator->() const noexcept { return ptr_; }
  I& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  void Swap(InterfacePtr& other) noexcept { std::swap(ptr_, other.ptr_); }

 private:
  // Store the new view, add its reference, then drop the old one.
  void Replace(I* next) noexcept {
    I* old = ptr_;
    ptr_ = next;
    if (next) next->AddRef();
    if (old) old->Release();
  }

  I* ptr_ = nullptr;
};

template <class I>
class ObjRef {
 public:
  using Interface = I;

  ObjRef() noexcept = default;
  ObjRef(std::nullptr_t) noexcept {}
  ObjRef(I* p) noexcept : ptr_(p) {}
  // From a bare pointer of another interface: the object is asked for I.
  template <ObjInterface J>
    requires(!std::convertible_to<J*, I*>)
  explicit ObjRef(J* p) noexcept : ptr_(CastTo<I>(p)) {}
  ObjRef(const InterfacePtr<I>& p) noexcept : ptr_(p.Get()) {}
  template <class J>
    requires(!std::same_as<J, I>)
  explicit ObjRef(const InterfacePtr<J>& p) noexcept : ptr_(CastTo<I>(p.Get())) {}

  // The object of a Value of the object kind asked for I, or null; no
  // reference, so the Value must outlive the ObjRef. Defined in Value.h.
  explicit ObjRef(const Value& v) noexcept;
  explicit ObjRef(const Value&& v) = delete;

  // The object asked for interface K, without a reference; null when it
  // does not answer K or this is null.
  template <class K>
  [[nodiscard]] ObjRef<K> Query() const noexcept {
    return ObjRef<K>(CastTo<K>(ptr_));
  }

  I* Get() const noexcept { return ptr_; }
  I* operator->() const noexcept { return ptr_; }
  I& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

 private:
  I* ptr_ = nullptr;
};

namespace detail {
template <class T>
inline constexpr bool kIsObjPointer = false;
template <class I>
inline constexpr bool kIsObjPointer<InterfacePtr<I>> = true;
template <class I>
inline constexpr bool kIsObjPointer<ObjRef<I>> = true;
}  // namespace detail

// Identity comparison of counted or non-owning pointers with each other and
// with bare interface pointers.
template <class A, class B>
  requires(detail::kIsObjPointer<A> && detail::kIsObjPointer<B>)
inline bool operator==(const A& a, const B& b) noexcept {
  return SameObject(a.Get(), b.Get());
}
template <class A, ObjInterface J>
  requires(detail::kIsObjPointer<A>)
inline bool operator==(const A& a, J* b) noexcept {
  return SameObject(a.Get(), b);
}
template <class A>
  requires(detail::kIsObjPointer<A>)
inline bool operator==(const A& a, std::nullptr_t) noexcept {
  return a.Get() == nullptr;
}

// The children of a tree object and the payload of an object-list Value: each
// non-null entry owns one reference to an object's IObj view.
using ObjectList = std::vector<InterfacePtr<IObj>>;

}  // namespace bh
