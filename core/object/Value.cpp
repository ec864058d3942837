#include "core/object/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "core/object/PropertyMap.h"

namespace bh {

namespace {

template <class T>
int Cmp(const T& a, const T& b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// IEEE order, except that a NaN sorts after every other double and is
// equivalent to another NaN: a NaN key must not break the strict weak order
// of the maps keyed by Value.
int CmpDouble(double a, double b) noexcept {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  return Cmp(a, b);
}

int CmpAddress(const void* a, const void* b) noexcept {
  return Cmp(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

int CmpString(const std::string& a, const std::string& b) noexcept {
  // char_traits<char> compares bytes as unsigned values.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Lexicographic: the first deciding pair decides, else the shorter first.
template <class List, class ElementCmp>
int Lex(const List& a, const List& b, ElementCmp cmp) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = cmp(a[i], b[i])) return c;
  }
  return Cmp(a.size(), b.size());
}

// Holds one reference on an object for the length of a comparison.
class TemporaryRef {
 public:
  explicit TemporaryRef(IObj* obj) noexcept : obj_(obj) {
    if (obj_) obj_->AddRef();
  }
  ~TemporaryRef() {
    if (obj_) obj_->Release();
  }
  TemporaryRef(const TemporaryRef&) = delete;
  TemporaryRef& operator=(const TemporaryRef&) = delete;

 private:
  IObj* obj_;
};

// Fixed-point with five decimals, trailing zeros and a bare decimal mark
// dropped; text that does not fit 127 characters gives "".
std::string FormatDouble(double d) {
  char buf[127];
  const int n = std::snprintf(buf, sizeof buf, "%.5f", d);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return std::string();
  std::string text(buf, static_cast<size_t>(n));
  const size_t mark = text.find_first_of(".,");
  if (mark == std::string::npos) return text;
  text[mark] = '.';  // a locale's decimal comma
  size_t end = text.size();
  while (end > mark + 1 && text[end - 1] == '0') --end;
  if (end == mark + 1) end = mark;
  text.resize(end);
  return text;
}

template <class T>
std::string DecimalText(T n) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, result.ptr);
}

}  // namespace

// ---- construction, copy, move, destruction --------------------------------

Value::Value(ValueType type) : u64_(0), type_(type) {
  switch (type) {
    case ValueType::String: new (&str_) std::string(); break;
    case ValueType::UInt32List: new (&u32s_) UInt32List(); break;
    case ValueType::Int32List: new (&i32s_) Int32List(); break;
    case ValueType::UInt64List: new (&u64s_) UInt64List(); break;
    case ValueType::Int64List: new (&i64s_) Int64List(); break;
    case ValueType::DoubleList: new (&ds_) DoubleList(); break;
    case ValueType::PointerList: new (&ps_) PointerList(); break;
    case ValueType::StringList: new (&strs_) StringList(); break;
    case ValueType::ObjectList: new (&objs_) ObjectList(); break;
    case ValueType::Map: map_ = nullptr; break;
    case ValueType::MapList: new (&maps_) MapList(); break;
    case ValueType::BoolList: new (&bools_) BoolList(); break;
    case ValueType::BoolListList: new (&boolss_) BoolListList(); break;
    case ValueType::List: new (&list_) ValueList(); break;
    case ValueType::Function: new (&fn_) ValueFunction(); break;
    default: break;  // numbers, pointers, words, null object, no payload
  }
}

Value Value::Word(ValueType type, uint32_t word) noexcept {
  Value v;
  v.word_ = word;
  v.type_ = type == ValueType::Reserved10 ? ValueType::Reserved10 : ValueType::Reserved9;
  return v;
}

Value::Value(const char* s) : type_(ValueType::String) { new (&str_) std::string(s ? s : ""); }
Value::Value(std::string_view s) : type_(ValueType::String) { new (&str_) std::string(s); }
Value::Value(const std::string& s) : type_(ValueType::String) { new (&str_) std::string(s); }
Value::Value(std::string&& s) noexcept : type_(ValueType::String) { new (&str_) std::string(std::move(s)); }

Value::Value(UInt32List list) noexcept : type_(ValueType::UInt32List) { new (&u32s_) UInt32List(std::move(list)); }
Value::Value(Int32List list) noexcept : type_(ValueType::Int32List) { new (&i32s_) Int32List(std::move(list)); }
Value::Value(UInt64List list) noexcept : type_(ValueType::UInt64List) { new (&u64s_) UInt64List(std::move(list)); }
Value::Value(Int64List list) noexcept : type_(ValueType::Int64List) { new (&i64s_) Int64List(std::move(list)); }
Value::Value(DoubleList list) noexcept : type_(ValueType::DoubleList) { new (&ds_) DoubleList(std::move(list)); }
Value::Value(PointerList list) noexcept : type_(ValueType::PointerList) { new (&ps_) PointerList(std::move(list)); }
Value::Value(StringList list) noexcept : type_(ValueType::StringList) { new (&strs_) StringList(std::move(list)); }
Value::Value(ObjectList list) noexcept : type_(ValueType::ObjectList) { new (&objs_) ObjectList(std::move(list)); }
Value::Value(const PropertyMap& map) : map_(new PropertyMap(map)), type_(ValueType::Map) {}
Value::Value(PropertyMap&& map) : map_(new PropertyMap(std::move(map))), type_(ValueType::Map) {}
Value::Value(MapList list) noexcept : type_(ValueType::MapList) { new (&maps_) MapList(std::move(list)); }
Value::Value(BoolList list) noexcept : type_(ValueType::BoolList) { new (&bools_) BoolList(std::move(list)); }
Value::Value(BoolListList list) noexcept : type_(ValueType::BoolListList) { new (&boolss_) BoolListList(std::move(list)); }
Value::Value(ValueList list) noexcept : type_(ValueType::List) { new (&list_) ValueList(std::move(list)); }
Value::Value(ValueFunction fn) noexcept : type_(ValueType::Function) { new (&fn_) ValueFunction(std::move(fn)); }

Value::Value(const Value& other) : u64_(0) { ConstructFrom(other); }

Value::Value(Value&& other) noexcept : u64_(0) { MoveConstructFrom(other); }

Value::~Value() { DestroyPayload(); }

// Copies `other`'s payload into this Value, whose payload is not constructed.
void Value::ConstructFrom(const Value& other) {
  switch (other.type_) {
    case ValueType::Object:
      obj_ = other.obj_;
      if (obj_) obj_->AddRef();
      break;
    case ValueType::String: new (&str_) std::string(other.str_); break;
    case ValueType::UInt32List: new (&u32s_) UInt32List(other.u32s_); break;
    case ValueType::Int32List: new (&i32s_) Int32List(other.i32s_); break;
    case ValueType::UInt64List: new (&u64s_) UInt64List(other.u64s_); break;
    case ValueType::Int64List: new (&i64s_) Int64List(other.i64s_); break;
    case ValueType::DoubleList: new (&ds_) DoubleList(other.ds_); break;
    case ValueType::PointerList: new (&ps_) PointerList(other.ps_); break;
    case ValueType::StringList: new (&strs_) StringList(other.strs_); break;
    case ValueType::ObjectList: new (&objs_) ObjectList(other.objs_); break;
    case ValueType::Map: map_ = other.map_ ? new PropertyMap(*other.map_) : nullptr; break;
    case ValueType::MapList: new (&maps_) MapList(other.maps_); break;
    case ValueType::BoolList: new (&bools_) BoolList(other.bools_); break;
    case ValueType::BoolListList: new (&boolss_) BoolListList(other.boolss_); break;
    case ValueType::List: new (&list_) ValueList(other.list_); break;
    case ValueType::Function: new (&fn_) ValueFunction(other.fn_); break;
    default: u64_ = other.u64_; break;  // numbers, pointers, words, no payload
  }
  type_ = other.type_;
}

// Takes over `other`'s payload; `other` keeps its tag with an emptied
// payload (numbers and pointers stay as they were).
void Value::MoveConstructFrom(Value& other) noexcept {
  switch (other.type_) {
    case ValueType::Object: obj_ = std::exchange(other.obj_, nullptr); break;
    case ValueType::String: new (&str_) std::string(std::move(other.str_)); other.str_.clear(); break;
    case ValueType::UInt32List: new (&u32s_) UInt32List(std::move(other.u32s_)); other.u32s_.clear(); break;
    case ValueType::Int32List: new (&i32s_) Int32List(std::move(other.i32s_)); other.i32s_.clear(); break;
    case ValueType::UInt64List: new (&u64s_) UInt64List(std::move(other.u64s_)); other.u64s_.clear(); break;
    case ValueType::Int64List: new (&i64s_) Int64List(std::move(other.i64s_)); other.i64s_.clear(); break;
    case ValueType::DoubleList: new (&ds_) DoubleList(std::move(other.ds_)); other.ds_.clear(); break;
    case ValueType::PointerList: new (&ps_) PointerList(std::move(other.ps_)); other.ps_.clear(); break;
    case ValueType::StringList: new (&strs_) StringList(std::move(other.strs_)); other.strs_.clear(); break;
    case ValueType::ObjectList: new (&objs_) ObjectList(std::move(other.objs_)); other.objs_.clear(); break;
    case ValueType::Map: map_ = std::exchange(other.map_, nullptr); break;
    case ValueType::MapList: new (&maps_) MapList(std::move(other.maps_)); other.maps_.clear(); break;
    case ValueType::BoolList: new (&bools_) BoolList(std::move(other.bools_)); other.bools_.clear(); break;
    case ValueType::BoolListList: new (&boolss_) BoolListList(std::move(other.boolss_)); other.boolss_.clear(); break;
    case ValueType::List: new (&list_) ValueList(std::move(other.list_)); other.list_.clear(); break;
    case ValueType::Function: new (&fn_) ValueFunction(std::move(other.fn_)); other.fn_ = nullptr; break;
    default: u64_ = other.u64_; break;
  }
  type_ = other.type_;
}

// Runs the payload's destructor; the tag is left for the caller to change.
void Value::DestroyPayload() noexcept {
  switch (type_) {
    case ValueType::Object:
      if (obj_) obj_->Release();
      break;
    case ValueType::String: str_.~basic_string(); break;
    case ValueType::UInt32List: u32s_.~vector(); break;
    case ValueType::Int32List: i32s_.~vector(); break;
    case ValueType::UInt64List: u64s_.~vector(); break;
    case ValueType::Int64List: i64s_.~vector(); break;
    case ValueType::DoubleList: ds_.~vector(); break;
    case ValueType::PointerList: ps_.~vector(); break;
    case ValueType::StringList: strs_.~vector(); break;
    case ValueType::ObjectList: objs_.~vector(); break;
    case ValueType::Map: delete map_; break;
    case ValueType::MapList: maps_.~vector(); break;
    case ValueType::BoolList: bools_.~vector(); break;
    case ValueType::BoolListList: boolss_.~vector(); break;
    case ValueType::List: list_.~vector(); break;
    case ValueType::Function: fn_.~function(); break;
    default: break;
  }
}

void Value::Destroy() noexcept {
  // Detach first: releasing an object or a container of objects can run
  // destructors that look at this Value again.
  Value old(std::move(*this));
  DestroyPayload();
  u64_ = 0;
  type_ = ValueType::Empty;
}

void Value::Reset(ValueType type) {
  Value fresh(type);
  *this = std::move(fresh);
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  if (type_ != other.type_) {
    // The source may live inside this Value's payload: take it out first,
    // then install it, and release the old payload last.
    Value incoming(std::move(other));
    Value outgoing(std::move(*this));
    DestroyPayload();
    MoveConstructFrom(incoming);
    return *this;
  }
  switch (type_) {
    case ValueType::Object: std::swap(obj_, other.obj_); break;  // the source gets the former object
    case ValueType::String: { std::string in(std::move(other.str_)); other.str_.clear(); str_.swap(in); break; }
    case ValueType::UInt32List: { UInt32List in(std::move(other.u32s_)); other.u32s_.clear(); u32s_.swap(in); break; }
    case ValueType::Int32List: { Int32List in(std::move(other.i32s_)); other.i32s_.clear(); i32s_.swap(in); break; }
    case ValueType::UInt64List: { UInt64List in(std::move(other.u64s_)); other.u64s_.clear(); u64s_.swap(in); break; }
    case ValueType::Int64List: { Int64List in(std::move(other.i64s_)); other.i64s_.clear(); i64s_.swap(in); break; }
    case ValueType::DoubleList: { DoubleList in(std::move(other.ds_)); other.ds_.clear(); ds_.swap(in); break; }
    case ValueType::PointerList: { PointerList in(std::move(other.ps_)); other.ps_.clear(); ps_.swap(in); break; }
    case ValueType::StringList: { StringList in(std::move(other.strs_)); other.strs_.clear(); strs_.swap(in); break; }
    case ValueType::ObjectList: { ObjectList in(std::move(other.objs_)); other.objs_.clear(); objs_.swap(in); break; }
    case ValueType::Map: {
      PropertyMap* old = std::exchange(map_, std::exchange(other.map_, nullptr));
      delete old;
      break;
    }
    case ValueType::MapList: { MapList in(std::move(other.maps_)); other.maps_.clear(); maps_.swap(in); break; }
    case ValueType::BoolList: { BoolList in(std::move(other.bools_)); other.bools_.clear(); bools_.swap(in); break; }
    case ValueType::BoolListList: { BoolListList in(std::move(other.boolss_)); other.boolss_.clear(); boolss_.swap(in); break; }
    case ValueType::List: { ValueList in(std::move(other.list_)); other.list_.clear(); list_.swap(in); break; }
    case ValueType::Function: { ValueFunction in(std::move(other.fn_)); other.fn_ = nullptr; fn_.swap(in); break; }
    default: u64_ = other.u64_; break;
  }
  return *this;
}

void Value::Assign(const Value& other) {
  if (this == &other) return;
  if (type_ == other.type_) {
    // Payloads that hold no Values and no objects cannot own `other`, so
    // they are assigned in place and keep their storage.
    switch (type_) {
      case ValueType::Object:
        if (obj_ != other.obj_) {
          IObj* old = obj_;
          obj_ = other.obj_;
          if (obj_) obj_->AddRef();
          if (old) old->Release();
        }
        return;
      case ValueType::String: str_ = other.str_; return;
      case ValueType::UInt32List: u32s_ = other.u32s_; return;
      case ValueType::Int32List: i32s_ = other.i32s_; return;
      case ValueType::UInt64List: u64s_ = other.u64s_; return;
      case ValueType::Int64List: i64s_ = other.i64s_; return;
      case ValueType::DoubleList: ds_ = other.ds_; return;
      case ValueType::PointerList: ps_ = other.ps_; return;
      case ValueType::StringList: strs_ = other.strs_; return;
      case ValueType::BoolList: bools_ = other.bools_; return;
      case ValueType::BoolListList: boolss_ = other.boolss_; return;
      case ValueType::ObjectList:
      case ValueType::Map:
      case ValueType::MapList:
      case ValueType::List:
      case ValueType::Function:
        break;  // may hold `other` somewhere inside: copy first, below
      default: u64_ = other.u64_; return;
    }
  }
  // A complete copy first, so that releasing the old payload cannot free the
  // source half-way (as in v = v.GetList()[0]).
  Value copy(other);
  *this = std::move(copy);
}

void Value::Swap(Value& other) noexcept {
  if (this == &other) return;
  if (type_ != other.type_) {
    Value tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
    return;
  }
  switch (type_) {
    case ValueType::Object: std::swap(obj_, other.obj_); break;
    case ValueType::String: str_.swap(other.str_); break;
    case ValueType::UInt32List: u32s_.swap(other.u32s_); break;
    case ValueType::Int32List: i32s_.swap(other.i32s_); break;
    case ValueType::UInt64List: u64s_.swap(other.u64s_); break;
    case ValueType::Int64List: i64s_.swap(other.i64s_); break;
    case ValueType::DoubleList: ds_.swap(other.ds_); break;
    case ValueType::PointerList: ps_.swap(other.ps_); break;
    case ValueType::StringList: strs_.swap(other.strs_); break;
    case ValueType::ObjectList: objs_.swap(other.objs_); break;
    case ValueType::Map: std::swap(map_, other.map_); break;
    case ValueType::MapList: maps_.swap(other.maps_); break;
    case ValueType::BoolList: bools_.swap(other.bools_); break;
    case ValueType::BoolListList: boolss_.swap(other.boolss_); break;
    case ValueType::List: list_.swap(other.list_); break;
    case ValueType::Function: fn_.swap(other.fn_); break;
    default: std::swap(u64_, other.u64_); break;
  }
}

void Value::SetString(std::string_view s) {
  if (type_ == ValueType::String) {
    str_.assign(s.data(), s.size());
  } else {
    Value fresh(s);
    *this = std::move(fresh);
  }
}

void Value::SetString(std::string&& s) noexcept {
  if (type_ == ValueType::String) {
    str_ = std::move(s);
  } else {
    Value fresh(std::move(s));
    *this = std::move(fresh);
  }
}

void Value::SetFunction(ValueFunction&& fn) noexcept {
  if (type_ == ValueType::Function) {
    ValueFunction old(std::move(fn_));
    fn_ = std::move(fn);
  } else {
    Value fresh(std::move(fn));
    *this = std::move(fresh);
  }
  fn = nullptr;
}

// ---- typed access -----------------------------------------------------------

#define BH_MUTABLE_ACCESSOR(Name, Kind, Member)    \
  Kind& Value::Mutable##Name() {                   \
    if (type_ != ValueType::Name) Reset(ValueType::Name); \
    return Member;                                 \
  }
BH_MUTABLE_ACCESSOR(String, std::string, str_)
BH_MUTABLE_ACCESSOR(UInt32List, UInt32List, u32s_)
BH_MUTABLE_ACCESSOR(Int32List, Int32List, i32s_)
BH_MUTABLE_ACCESSOR(UInt64List, UInt64List, u64s_)
BH_MUTABLE_ACCESSOR(Int64List, Int64List, i64s_)
BH_MUTABLE_ACCESSOR(DoubleList, DoubleList, ds_)
BH_MUTABLE_ACCESSOR(PointerList, PointerList, ps_)
BH_MUTABLE_ACCESSOR(StringList, StringList, strs_)
BH_MUTABLE_ACCESSOR(ObjectList, ObjectList, objs_)
BH_MUTABLE_ACCESSOR(MapList, MapList, maps_)
BH_MUTABLE_ACCESSOR(BoolList, BoolList, bools_)
BH_MUTABLE_ACCESSOR(BoolListList, BoolListList, boolss_)
BH_MUTABLE_ACCESSOR(List, ValueList, list_)
BH_MUTABLE_ACCESSOR(Function, ValueFunction, fn_)
#undef BH_MUTABLE_ACCESSOR

PropertyMap& Value::MutableMap() {
  if (type_ != ValueType::Map) Reset(ValueType::Map);
  if (!map_) map_ = new PropertyMap();
  return *map_;
}

// Each default is made on first use, never written, and lives until exit.
const std::string& Value::EmptyString() noexcept { static const std::string empty; return empty; }
const UInt32List& Value::EmptyUInt32List() noexcept { static const UInt32List empty; return empty; }
const Int32List& Value::EmptyInt32List() noexcept { static const Int32List empty; return empty; }
const UInt64List& Value::EmptyUInt64List() noexcept { static const UInt64List empty; return empty; }
const Int64List& Value::EmptyInt64List() noexcept { static const Int64List empty; return empty; }
const DoubleList& Value::EmptyDoubleList() noexcept { static const DoubleList empty; return empty; }
const PointerList& Value::EmptyPointerList() noexcept { static const PointerList empty; return empty; }
const StringList& Value::EmptyStringList() noexcept { static const StringList empty; return empty; }
const ObjectList& Value::EmptyObjectList() noexcept { static const ObjectList empty; return empty; }
const PropertyMap& Value::EmptyMap() noexcept { static const PropertyMap empty; return empty; }
const MapList& Value::EmptyMapList() noexcept { static const MapList empty; return empty; }
const BoolList& Value::EmptyBoolList() noexcept { static const BoolList empty; return empty; }
const BoolListList& Value::EmptyBoolListList() noexcept { static const BoolListList empty; return empty; }
const ValueList& Value::EmptyList() noexcept { static const ValueList empty; return empty; }
const ValueFunction& Value::EmptyFunction() noexcept { static const ValueFunction empty; return empty; }

ObjectList Value::MoveOutObjectList() noexcept {
  if (type_ != ValueType::ObjectList) return ObjectList();
  ObjectList out(std::move(objs_));
  objs_.clear();
  return out;
}

ValueList Value::MoveOutList() noexcept {
  if (type_ != ValueType::List) return ValueList();
  ValueList out(std::move(list_));
  list_.clear();
  return out;
}

ValueList Value::TakeList(Value&& v) {
  switch (v.type_) {
    case ValueType::List: return v.MoveOutList();
    case ValueType::Empty:
    case ValueType::Absent: return ValueList();
    default: {
      ValueList one;
      one.push_back(std::move(v));
      return one;
    }
  }
}

IObj* Value::AsObj() const noexcept {
  if (type_ != ValueType::Object) return nullptr;
  return IdentityOf(obj_);
}

int64_t Value::ToInt64Or(int64_t fallback) const noexcept {
  switch (type_) {
    case ValueType::Int32:
    case ValueType::Int64: return i64_;
    case ValueType::UInt32:
    case ValueType::UInt64:
      return u64_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u64_) : fallback;
    default: return fallback;
  }
}

uint64_t Value::ToUInt64Or(uint64_t fallback) const noexcept {
  switch (type_) {
    case ValueType::Int32:
    case ValueType::Int64: return i64_ >= 0 ? static_cast<uint64_t>(i64_) : fallback;
    case ValueType::UInt32:
    case ValueType::UInt64: return u64_;
    default: return fallback;
  }
}

int32_t Value::ToInt32Or(int32_t fallback) const noexcept {
  if (!IsInteger()) return fallback;
  const int64_t n = ToInt64Or(std::numeric_limits<int64_t>::max());
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return fallback;
  return static_cast<int32_t>(n);
}

uint32_t Value::ToUInt32Or(uint32_t fallback) const noexcept {
  if (!IsInteger()) return fallback;
  const uint64_t n = ToUInt64Or(std::numeric_limits<uint64_t>::max());
  if (n > std::numeric_limits<uint32_t>::max()) return fallback;
  return static_cast<uint32_t>(n);
}

// ---- text and truth ---------------------------------------------------------

std::string Value::ToString() const {
  switch (type_) {
    case ValueType::UInt32:
    case ValueType::UInt64: return DecimalText(u64_);
    case ValueType::Int32:
    case ValueType::Int64: return DecimalText(i64_);
    case ValueType::Double: return FormatDouble(d_);
    case ValueType::String: return str_;
    default: return std::string();
  }
}

bool Value::IsTrue() const noexcept {
  switch (type_) {
    case ValueType::UInt32:
    case ValueType::Int32:
    case ValueType::UInt64:
    case ValueType::Int64: return u64_ != 0;
    case ValueType::Double: return d_ != 0.0 || std::isnan(d_);
    case ValueType::Pointer: return p_ != nullptr;
    case ValueType::Reserved9:
    case ValueType::Reserved10: return word_ != 0;
    case ValueType::Object: return AsObj() != nullptr;
    case ValueType::String: return !str_.empty();
    case ValueType::UInt32List: return !u32s_.empty();
    case ValueType::Int32List: return !i32s_.empty();
    case ValueType::UInt64List: return !u64s_.empty();
    case ValueType::Int64List: return !i64s_.empty();
    case ValueType::DoubleList: return !ds_.empty();
    case ValueType::PointerList: return !ps_.empty();
    case ValueType::StringList: return !strs_.empty();
    case ValueType::ObjectList: return !objs_.empty();
    case ValueType::Map: return map_ && !map_->empty();
    case ValueType::MapList: return !maps_.empty();
    case ValueType::BoolList: return !bools_.empty();
    case ValueType::BoolListList: return !boolss_.empty();
    case ValueType::List: return !list_.empty();
    case ValueType::Function: return static_cast<bool>(fn_);
    case ValueType::True: return true;
    default: return false;
  }
}

// ---- equality and order -----------------------------------------------------

int Value::Compare(const Value& a, const Value& b) noexcept {
  if (a.IsInteger() && b.IsInteger()) {
    // Signed kinds hold their number in the 64-bit signed slot, unsigned
    // kinds in the unsigned one; no floating point on the way.
    const bool a_signed = a.type_ == ValueType::Int32 || a.type_ == ValueType::Int64;
    const bool b_signed = b.type_ == ValueType::Int32 || b.type_ == ValueType::Int64;
    const bool a_negative = a_signed && a.i64_ < 0;
    const bool b_negative = b_signed && b.i64_ < 0;
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    if (a_negative) return Cmp(a.i64_, b.i64_);
    // Both non-negative: the unsigned slot reads the same bits.
    return Cmp(a.u64_, b.u64_);
  }
  if (a.type_ != b.type_) return a.type_ < b.type_ ? -1 : 1;
  switch (a.type_) {
    case ValueType::Double: return CmpDouble(a.d_, b.d_);
    case ValueType::Pointer: return CmpAddress(a.p_, b.p_);
    case ValueType::Reserved9:
    case ValueType::Reserved10: return Cmp(a.word_, b.word_);
    case ValueType::Object: {
      TemporaryRef hold(b.obj_);
      return CmpAddress(IdentityOf(a.obj_), IdentityOf(b.obj_));
    }
    case ValueType::String: return CmpString(a.str_, b.str_);
    case ValueType::UInt32List: return Lex(a.u32s_, b.u32s_, Cmp<uint32_t>);
    case ValueType::Int32List: return Lex(a.i32s_, b.i32s_, Cmp<int32_t>);
    case ValueType::UInt64List: return Lex(a.u64s_, b.u64s_, Cmp<uint64_t>);
    case ValueType::Int64List: return Lex(a.i64s_, b.i64s_, Cmp<int64_t>);
    case ValueType::DoubleList: return Lex(a.ds_, b.ds_, CmpDouble);
    case ValueType::PointerList: return Lex(a.ps_, b.ps_, CmpAddress);
    case ValueType::StringList: return Lex(a.strs_, b.strs_, CmpString);
    case ValueType::ObjectList:
      return Lex(a.objs_, b.objs_, [](const InterfacePtr<IObj>& x, const InterfacePtr<IObj>& y) {
        return CmpAddress(x.Get(), y.Get());
      });
    case ValueType::Map: return PropertyMap::Compare(a.GetMap(), b.GetMap());
    case ValueType::MapList: return Lex(a.maps_, b.maps_, PropertyMap::Compare);
    case ValueType::BoolList: return Lex(a.bools_, b.bools_, [](bool x, bool y) { return Cmp(x, y); });
    case ValueType::BoolListList:
      return Lex(a.boolss_, b.boolss_, [](const BoolList& x, const BoolList& y) {
        return Lex(x, y, [](bool p, bool q) { return Cmp(p, q); });
      });
    case ValueType::List: return Lex(a.list_, b.list_, Compare);
    default: return 0;  // Function, and the kinds without payload
  }
}

bool Value::operator<(const Value& other) const noexcept { return Compare(*this, other) < 0; }

bool Value::operator==(const Value& other) const noexcept {
  if (IsInteger() && other.IsInteger()) return Compare(*this, other) == 0;
  if (type_ != other.type_) return false;
  switch (type_) {
    case ValueType::Double: return d_ == other.d_;  // IEEE: NaN equals nothing
    case ValueType::Pointer: return p_ == other.p_;
    case ValueType::Reserved9:
    case ValueType::Reserved10: return word_ == other.word_;
    case ValueType::Object: {
      TemporaryRef hold(other.obj_);
      return IdentityOf(obj_) == IdentityOf(other.obj_);
    }
    case ValueType::String: return str_ == other.str_;
    case ValueType::UInt32List: return u32s_ == other.u32s_;
    case ValueType::Int32List: return i32s_ == other.i32s_;
    case ValueType::UInt64List: return u64s_ == other.u64s_;
    case ValueType::Int64List: return i64s_ == other.i64s_;
    case ValueType::DoubleList: return ds_ == other.ds_;
    case ValueType::PointerList: return ps_ == other.ps_;
    case ValueType::StringList: return strs_ == other.strs_;
    case ValueType::ObjectList: {
      // The raw pointers, not the identities.
      if (objs_.size() != other.objs_.size()) return false;
      for (size_t i = 0; i < objs_.size(); ++i) {
        if (objs_[i].Get() != other.objs_[i].Get()) return false;
      }
      return true;
    }
    case ValueType::Map: return GetMap() == other.GetMap();
    case ValueType::MapList: return maps_ == other.maps_;
    case ValueType::BoolList: return bools_ == other.bools_;
    case ValueType::BoolListList: return boolss_ == other.boolss_;
    case ValueType::List: return list_ == other.list_;
    case ValueType::Function: return false;  // not even equal to itself
    default: return true;
  }
}

int Value::CompareWithSigned(int64_t n) const noexcept {
  if (!IsInteger()) return type_ < ValueType::UInt32 ? -1 : 1;
  if (type_ == ValueType::Int32 || type_ == ValueType::Int64) return Cmp(i64_, n);
  if (n < 0) return 1;
  return Cmp(u64_, static_cast<uint64_t>(n));
}

int Value::CompareWithUnsigned(uint64_t n) const noexcept {
  if (!IsInteger()) return type_ < ValueType::UInt32 ? -1 : 1;
  if ((type_ == ValueType::Int32 || type_ == ValueType::Int64) && i64_ < 0) return -1;
  return Cmp(u64_, n);
}

// ---- free helpers -----------------------------------------------------------

ValueList MakeValuePair(const Value& a, const Value& b) {
  ValueList pair;
  pair.reserve(2);
  pair.push_back(a);
  pair.push_back(b);
  return pair;
}

Value ValueOr(const Value& a, const Value& fallback) { return a.IsEmpty() ? fallback : a; }

std::string ValueToHex(const Value& v) {
  uint64_t bits = 0;
  switch (v.Type()) {
    case ValueType::UInt32: bits = v.AsUInt32(); break;
    case ValueType::Int32: bits = static_cast<uint64_t>(static_cast<int64_t>(v.AsInt32())); break;
    case ValueType::UInt64: bits = v.AsUInt64(); break;
    case ValueType::Int64: bits = static_cast<uint64_t>(v.AsInt64()); break;
    case ValueType::String: {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const std::string& bytes = v.GetString();
      std::string text;
      text.reserve(bytes.size() * 2);
      for (unsigned char c : bytes) {
        text.push_back(kDigits[c >> 4]);
        text.push_back(kDigits[c & 15]);
      }
      return text;
    }
    default: return std::string();
  }
  char buf[17];
  const auto result = std::to_chars(buf, buf + sizeof buf, bits, 16);
  return std::string(buf, result.ptr);
}

Value ToValueHandler(std::function<void(Value)> handler) {
  if (!handler) return Value(ValueType::Function);
  return Value(ValueFunction([handler = std::move(handler)](Value arg) {
    Value taken(std::move(arg));
    handler(std::move(taken));
    return Value();
  }));
}

Value ToValueHandler(std::function<void()> handler) {
  if (!handler) return Value(ValueType::Function);
  return Value(ValueFunction([handler = std::move(handler)](Value) {
    handler();
    return Value();
  }));
}

}  // namespace bh
