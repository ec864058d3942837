#pragma once
// Value: the one variant of the system. Properties, settings, message
// arguments and answers, map keys and parsed documents all travel as Values.
//
// A Value holds one alternative named by a 32-bit tag; the tag numbers are
// fixed across the system. It owns its payload: strings, containers and
// callables are copied deeply, objects are shared by reference count.
//
// The typed accessors (GetString, GetMap, ...) never fail: for another tag
// they return a shared empty default, read-only. Code that wants to change a
// payload in place uses the Mutable* accessors, which turn the Value into the
// asked kind first when it holds another.
//
// Values are totally ordered (the four integer kinds by numeric value across
// kinds, everything else by tag first), so any Value can be a map key.
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"

namespace bh {

class PropertyMap;
class Value;

// The integer types that compare with a Value by number (bool excluded).
template <class N>
concept PlainInteger = std::integral<N> && !std::same_as<N, bool>;

enum class ValueType : uint32_t {
  Empty = 0,     // no value; removes an entry where a setter takes it so
  Absent = 1,    // no such entry, or a message nobody handled
  End = 2,       // end of input or of a streamed map
  UInt32 = 3,
  Int32 = 4,
  UInt64 = 5,
  Int64 = 6,
  Double = 7,
  Pointer = 8,   // untyped pointer, not owned; JSON null is a null Pointer
  Reserved9 = 9,   // a 32-bit word, behaves like Pointer under its own tag
  Reserved10 = 10,
  Object = 11,   // an object's IObj view, holding one reference
  String = 12,   // bytes, UTF-8 by convention
  UInt32List = 13,
  Int32List = 14,
  UInt64List = 15,
  Int64List = 16,
  DoubleList = 17,
  PointerList = 18,
  StringList = 19,
  ObjectList = 20,
  Map = 21,
  MapList = 22,
  BoolList = 23,
  BoolListList = 24,
  List = 25,
  Function = 26,
  False = 27,
  True = 28,
};

using UInt32List = std::vector<uint32_t>;
using Int32List = std::vector<int32_t>;
using UInt64List = std::vector<uint64_t>;
using Int64List = std::vector<int64_t>;
using DoubleList = std::vector<double>;
using PointerList = std::vector<void*>;
using StringList = std::vector<std::string>;
using MapList = std::vector<PropertyMap>;
using BoolList = std::vector<bool>;
using BoolListList = std::vector<BoolList>;
using ValueList = std::vector<Value>;
using ValueFunction = std::function<Value(Value)>;

class Value {
 public:
  Value() noexcept : u64_(0) {}
  Value(const Value& other);
  Value(Value&& other) noexcept;
  ~Value();

  Value& operator=(const Value& other) {
    Assign(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept;

  // An empty payload of the given kind: 0 for numbers, null pointers, empty
  // strings and containers, an empty callable. The only way to make the kinds
  // without payload (Absent, End, False, True).
  explicit Value(ValueType type);
  static Value Bool(bool b) noexcept { return Value(b ? ValueType::True : ValueType::False); }
  // A word of tag 10 when `type` is Reserved10, else of tag 9.
  static Value Word(ValueType type, uint32_t word) noexcept;

  // Plain numbers take the kind of their type (a bool or char becomes an
  // Int32; Bool() makes the False and True kinds).
  Value(int32_t n) noexcept : i64_(n), type_(ValueType::Int32) {}
  Value(uint32_t n) noexcept : u64_(n), type_(ValueType::UInt32) {}
  Value(long n) noexcept : i64_(n), type_(ValueType::Int64) {}
  Value(unsigned long n) noexcept : u64_(n), type_(ValueType::UInt64) {}
  Value(long long n) noexcept : i64_(n), type_(ValueType::Int64) {}
  Value(unsigned long long n) noexcept : u64_(n), type_(ValueType::UInt64) {}
  Value(double d) noexcept : d_(d), type_(ValueType::Double) {}
  Value(void* p) noexcept : p_(p), type_(ValueType::Pointer) {}
  Value(std::nullptr_t) noexcept : p_(nullptr), type_(ValueType::Pointer) {}

  // An object, held as its IObj view with one reference; an object that does
  // not answer IObj is held as null.
  template <ObjInterface I>
  Value(I* p) noexcept : obj_(IdentityOf(p)), type_(ValueType::Object) {
    if (obj_) obj_->AddRef();
  }
  template <class I>
  Value(const InterfacePtr<I>& p) noexcept : Value(p.Get()) {}
  template <class I>
  Value(const ObjRef<I>& p) noexcept : Value(p.Get()) {}

  Value(const char* s);  // a null pointer gives the empty string
  Value(std::string_view s);
  Value(const std::string& s);
  Value(std::string&& s) noexcept;

  Value(UInt32List list) noexcept;
  Value(Int32List list) noexcept;
  Value(UInt64List list) noexcept;
  Value(Int64List list) noexcept;
  Value(DoubleList list) noexcept;
  Value(PointerList list) noexcept;
  Value(StringList list) noexcept;
  Value(ObjectList list) noexcept;
  Value(const PropertyMap& map);
  Value(PropertyMap&& map);
  Value(MapList list) noexcept;
  Value(BoolList list) noexcept;
  Value(BoolListList list) noexcept;
  Value(ValueList list) noexcept;
  Value(ValueFunction fn) noexcept;

  ValueType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == ValueType::Empty; }
  bool IsAbsent() const noexcept { return type_ == ValueType::Absent; }
  // Tags 3 to 6.
  bool IsInteger() const noexcept {
    return type_ >= ValueType::UInt32 && type_ <= ValueType::Int64;
  }

  // Copy assignment. Equal kinds are assigned in place where that cannot
  // free the source on the way; otherwise the new payload is complete before
  // the old one is released.
  void Assign(const Value& other);
  // Exchanges tags and payloads.
  void Swap(Value& other) noexcept;
  void SetString(std::string_view s);
  void SetString(std::string&& s) noexcept;
  void SetCString(const char* s) { SetString(std::string_view(s ? s : "")); }
  void SetFunction(ValueFunction&& fn) noexcept;
  // Releases the payload; the Value is Empty before the payload's release
  // runs (so an object destroyed by it never sees the old payload here).
  void Destroy() noexcept;

  // Numbers: the payload when the tag is exactly that kind, else 0.
  uint32_t AsUInt32() const noexcept { return type_ == ValueType::UInt32 ? static_cast<uint32_t>(u64_) : 0; }
  int32_t AsInt32() const noexcept { return type_ == ValueType::Int32 ? static_cast<int32_t>(i64_) : 0; }
  uint64_t AsUInt64() const noexcept { return type_ == ValueType::UInt64 ? u64_ : 0; }
  int64_t AsInt64() const noexcept { return type_ == ValueType::Int64 ? i64_ : 0; }
  double AsDouble() const noexcept { return type_ == ValueType::Double ? d_ : 0.0; }
  void* AsPointer() const noexcept { return type_ == ValueType::Pointer ? p_ : nullptr; }
  // The word of tags 9 and 10, else 0.
  uint32_t AsWord() const noexcept {
    return type_ == ValueType::Reserved9 || type_ == ValueType::Reserved10 ? word_ : 0;
  }
  // Any of the four integer kinds, when its number fits the result type;
  // otherwise (other kinds, out of range) the fallback.
  int64_t ToInt64Or(int64_t fallback) const noexcept;
  uint64_t ToUInt64Or(uint64_t fallback) const noexcept;
  int32_t ToInt32Or(int32_t fallback) const noexcept;
  uint32_t ToUInt32Or(uint32_t fallback) const noexcept;

  // The held object viewed as IObj (asked again through Cast), or null for
  // any other kind. Takes no reference.
  IObj* AsObj() const noexcept;

  // Typed read access: the payload when the tag matches, else the shared,
  // never-written empty default of that kind.
  const std::string& GetString() const noexcept { return type_ == ValueType::String ? str_ : EmptyString(); }
  const UInt32List& GetUInt32List() const noexcept { return type_ == ValueType::UInt32List ? u32s_ : EmptyUInt32List(); }
  const Int32List& GetInt32List() const noexcept { return type_ == ValueType::Int32List ? i32s_ : EmptyInt32List(); }
  const UInt64List& GetUInt64List() const noexcept { return type_ == ValueType::UInt64List ? u64s_ : EmptyUInt64List(); }
  const Int64List& GetInt64List() const noexcept { return type_ == ValueType::Int64List ? i64s_ : EmptyInt64List(); }
  const DoubleList& GetDoubleList() const noexcept { return type_ == ValueType::DoubleList ? ds_ : EmptyDoubleList(); }
  const PointerList& GetPointerList() const noexcept { return type_ == ValueType::PointerList ? ps_ : EmptyPointerList(); }
  const StringList& GetStringList() const noexcept { return type_ == ValueType::StringList ? strs_ : EmptyStringList(); }
  const ObjectList& GetObjectList() const noexcept { return type_ == ValueType::ObjectList ? objs_ : EmptyObjectList(); }
  const PropertyMap& GetMap() const noexcept {
    if (type_ == ValueType::Map && map_) return *map_;
    return EmptyMap();
  }
  const MapList& GetMapList() const noexcept { return type_ == ValueType::MapList ? maps_ : EmptyMapList(); }
  const BoolList& GetBoolList() const noexcept { return type_ == ValueType::BoolList ? bools_ : EmptyBoolList(); }
  const BoolListList& GetBoolListList() const noexcept { return type_ == ValueType::BoolListList ? boolss_ : EmptyBoolListList(); }
  const ValueList& GetList() const noexcept { return type_ == ValueType::List ? list_ : EmptyList(); }
  const ValueFunction& GetFunction() const noexcept { return type_ == ValueType::Function ? fn_ : EmptyFunction(); }

  // Typed write access: the payload of that kind; a Value of another kind is
  // first made an empty payload of this kind (its old payload released).
  std::string& MutableString();
  UInt32List& MutableUInt32List();
  Int32List& MutableInt32List();
  UInt64List& MutableUInt64List();
  Int64List& MutableInt64List();
  DoubleList& MutableDoubleList();
  PointerList& MutablePointerList();
  StringList& MutableStringList();
  ObjectList& MutableObjectList();
  PropertyMap& MutableMap();
  MapList& MutableMapList();
  BoolList& MutableBoolList();
  BoolListList& MutableBoolListList();
  ValueList& MutableList();
  ValueFunction& MutableFunction();

  // A copy of what GetString returns.
  std::string CopyString() const { return GetString(); }
  // Take over the held list of tag 20 or 25; the Value keeps its tag with an
  // empty list. For any other tag: an empty list, the Value untouched.
  ObjectList MoveOutObjectList() noexcept;
  ValueList MoveOutList() noexcept;
  // The held list when v is a List (v keeps an empty List); nothing when v is
  // Empty or Absent; otherwise a list of one, into which v is moved.
  static ValueList TakeList(Value&& v);

  // Decimal text of integers, doubles with at most 5 decimals (trailing zeros
  // dropped), a copy of a string; every other kind gives the empty string.
  std::string ToString() const;
  // Non-zero numbers and pointers, NaN, True, a live object, non-empty
  // strings and containers, a set callable.
  bool IsTrue() const noexcept;

  // Integers compare by numeric value across their four kinds; other kinds
  // only within their own tag. A Double NaN and a Function equal nothing.
  bool operator==(const Value& other) const noexcept;
  bool operator!=(const Value& other) const noexcept { return !(*this == other); }
  // A strict weak order on every Value: integers by numeric value across
  // kinds, then by tag, then within the kind. A NaN sorts after every other
  // double and is equivalent to another NaN; any two Functions are
  // equivalent.
  bool operator<(const Value& other) const noexcept;
  bool operator>(const Value& other) const noexcept { return other < *this; }
  bool operator<=(const Value& other) const noexcept { return !(other < *this); }
  bool operator>=(const Value& other) const noexcept { return !(*this < other); }

  // Comparisons with a plain integer, as with an integer Value of the same
  // number (Int32 for a signed 32-bit argument, UInt32 for an unsigned one):
  // only the integer kinds can be equal; tags 0 to 2 are below every number,
  // Double and every later tag above.
  template <PlainInteger N>
  bool operator==(N n) const noexcept { return CompareWith(n) == 0; }
  template <PlainInteger N>
  bool operator!=(N n) const noexcept { return CompareWith(n) != 0; }
  template <PlainInteger N>
  bool operator<(N n) const noexcept { return CompareWith(n) < 0; }
  template <PlainInteger N>
  bool operator<=(N n) const noexcept { return CompareWith(n) <= 0; }
  template <PlainInteger N>
  bool operator>(N n) const noexcept { return CompareWith(n) > 0; }
  template <PlainInteger N>
  bool operator>=(N n) const noexcept { return CompareWith(n) >= 0; }

  // -1, 0 or 1: the order of operator< as a three-way result (0 means
  // equivalent, which for NaN and Functions is not equality).
  static int Compare(const Value& a, const Value& b) noexcept;

  // The shared empty defaults of the typed accessors.
  static const std::string& EmptyString() noexcept;
  static const UInt32List& EmptyUInt32List() noexcept;
  static const Int32List& EmptyInt32List() noexcept;
  static const UInt64List& EmptyUInt64List() noexcept;
  static const Int64List& EmptyInt64List() noexcept;
  static const DoubleList& EmptyDoubleList() noexcept;
  static const PointerList& EmptyPointerList() noexcept;
  static const StringList& EmptyStringList() noexcept;
  static const ObjectList& EmptyObjectList() noexcept;
  static const PropertyMap& EmptyMap() noexcept;
  static const MapList& EmptyMapList() noexcept;
  static const BoolList& EmptyBoolList() noexcept;
  static const BoolListList& EmptyBoolListList() noexcept;
  static const ValueList& EmptyList() noexcept;
  static const ValueFunction& EmptyFunction() noexcept;

 private:
  // Three-way comparison with a plain number: numeric for the integer
  // kinds (0 only there), below it for tags 0 to 2, above it for the rest.
  template <PlainInteger N>
  int CompareWith(N n) const noexcept {
    if constexpr (std::is_signed_v<N>) {
      return CompareWithSigned(n);
    } else {
      return CompareWithUnsigned(n);
    }
  }
  int CompareWithSigned(int64_t n) const noexcept;
  int CompareWithUnsigned(uint64_t n) const noexcept;

  void ConstructFrom(const Value& other);
  void MoveConstructFrom(Value& other) noexcept;
  void DestroyPayload() noexcept;
  // Releases the old payload (as Destroy) and constructs an empty one of
  // `type`.
  void Reset(ValueType type);

  union {
    uint64_t u64_;
    int64_t i64_;
    double d_;
    void* p_;
    uint32_t word_;
    IObj* obj_;
    std::string str_;
    UInt32List u32s_;
    Int32List i32s_;
    UInt64List u64s_;
    Int64List i64s_;
    DoubleList ds_;
    PointerList ps_;
    StringList strs_;
    ObjectList objs_;
    PropertyMap* map_;  // null stands for an empty map
    MapList maps_;
    BoolList bools_;
    BoolListList boolss_;
    ValueList list_;
    ValueFunction fn_;
  };
  ValueType type_ = ValueType::Empty;
};

inline void swap(Value& a, Value& b) noexcept { a.Swap(b); }

// A two-element list, copies of a and b.
ValueList MakeValuePair(const Value& a, const Value& b);
// A copy of a, or of fallback when a is Empty (Absent counts as present).
Value ValueOr(const Value& a, const Value& fallback);
// Integers in lower-case hex without leading zeros (Int32 sign-extended to
// 64 bits), a String as upper-case hex of its bytes, anything else "".
std::string ValueToHex(const Value& v);
// A Function that passes its argument to `handler` (or drops it), calls it and
// answers Empty. An empty handler gives an empty Function.
Value ToValueHandler(std::function<void(Value)> handler);
Value ToValueHandler(std::function<void()> handler);

template <class I>
InterfacePtr<I>::InterfacePtr(const Value& v) noexcept : ptr_(CastTo<I>(v.AsObj())) {
  if (ptr_) ptr_->AddRef();
}

template <class I>
ObjRef<I>::ObjRef(const Value& v) noexcept : ptr_(CastTo<I>(v.AsObj())) {}

}  // namespace bh
