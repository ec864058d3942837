#pragma once
// PropertyMap: the ordered dictionary of the object model, from Value keys to
// Values in Value order. Properties are keyed by the HashName id of their name
// as a UInt32; parsed records and query parameters are keyed by the name
// itself as a String. A name and its id are different keys; integer keys of
// the four integer kinds with the same number are one key.
//
// Three removal rules meet here, on purpose:
//   Set(key, v)        erases on Absent and stores Empty;
//   SetById/SetByName  erase on Empty and store Absent;
//   IProp::Set         erases on Empty (built on Find/FindOrInsert/Take).
//
// Look-ups never insert and never hand out a writable shared default: a miss
// answers a read-only Absent (Get) or Empty (GetById, GetByName). Callers
// that change an entry in place use Find*, which answer null on a miss.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "core/object/Value.h"

namespace bh {

// Value order as a map comparator, with String look-ups by name that need no
// temporary key.
struct ValueLess {
  using is_transparent = void;
  struct Name {
    std::string_view text;
  };
  bool operator()(const Value& a, const Value& b) const noexcept { return a < b; }
  bool operator()(const Value& a, Name b) const noexcept;
  bool operator()(Name a, const Value& b) const noexcept;
};

class PropertyMap {
 public:
  using Container = std::map<Value, Value, ValueLess>;
  using key_type = Container::key_type;
  using mapped_type = Container::mapped_type;
  using value_type = Container::value_type;
  using size_type = Container::size_type;
  using iterator = Container::iterator;
  using const_iterator = Container::const_iterator;

  PropertyMap() = default;
  PropertyMap(const PropertyMap&) = default;
  // Moving hands over all entries and leaves the source empty.
  PropertyMap(PropertyMap&& other) noexcept : entries_(std::move(other.entries_)) { other.entries_.clear(); }
  // Both assignments build the new content before the old one is released,
  // so a map may be assigned from a map nested inside one of its own values.
  PropertyMap& operator=(const PropertyMap& other);
  PropertyMap& operator=(PropertyMap&& other) noexcept;
  ~PropertyMap() = default;

  // The value under `key` (any Value equivalent to it), or a shared Absent.
  const Value& Get(const Value& key) const noexcept;
  // The value under the UInt32 key `id`, or a shared Empty.
  const Value& GetById(uint32_t id) const noexcept;
  // The value under the String key `name` (its bytes exactly), or a shared
  // Empty. Never inserts.
  const Value& GetByName(std::string_view name) const noexcept;

  // The stored value for in-place changes, or null on a miss.
  Value* Find(const Value& key) noexcept;
  const Value* Find(const Value& key) const noexcept;
  Value* FindById(uint32_t id) noexcept { return Find(Value(id)); }
  const Value* FindById(uint32_t id) const noexcept { return Find(Value(id)); }
  Value* FindByName(std::string_view name) noexcept;
  const Value* FindByName(std::string_view name) const noexcept;
  bool Contains(const Value& key) const noexcept { return Find(key) != nullptr; }

  // Absent erases the key; anything else (Empty included) is stored by copy.
  void Set(const Value& key, const Value& value);
  void Set(const Value& key, Value&& value);
  // Empty erases the entry; anything else (Absent included) is exchanged with
  // the stored value. Answers the former value (Empty when there was none).
  Value SetById(uint32_t id, Value value);
  Value SetByName(std::string_view name, Value value);
  // The same rule under any key.
  Value Exchange(const Value& key, Value value);

  // The stored value under `key`, inserted as Empty when missing.
  Value& FindOrInsert(const Value& key);
  Value& FindOrInsert(Value&& key);
  // Removes the entry and answers its value (Empty when there was none).
  Value Take(const Value& key);
  // Removes the entry; answers whether there was one.
  bool Erase(const Value& key);

  // The container itself, for walks in key order and direct edits.
  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept { entries_.clear(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const_iterator cbegin() const noexcept { return entries_.begin(); }
  const_iterator cend() const noexcept { return entries_.end(); }
  iterator find(const Value& key) { return entries_.find(key); }
  const_iterator find(const Value& key) const { return entries_.find(key); }
  iterator lower_bound(const Value& key) { return entries_.lower_bound(key); }
  const_iterator lower_bound(const Value& key) const { return entries_.lower_bound(key); }
  iterator erase(const_iterator it) { return entries_.erase(it); }
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    return entries_.emplace(std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const Value& key, Args&&... args) {
    return entries_.try_emplace(key, std::forward<Args>(args)...);
  }
  template <class... Args>
  std::pair<iterator, bool> try_emplace(Value&& key, Args&&... args) {
    return entries_.try_emplace(std::move(key), std::forward<Args>(args)...);
  }
  Container& Entries() noexcept { return entries_; }
  const Container& Entries() const noexcept { return entries_; }

  void Swap(PropertyMap& other) noexcept { entries_.swap(other.entries_); }

  // Same size and, in key order, equal keys and equal values (Value ==).
  bool operator==(const PropertyMap& other) const noexcept;
  // Lexicographic over the entries, each by key and then by value.
  bool operator<(const PropertyMap& other) const noexcept { return Compare(*this, other) < 0; }
  static int Compare(const PropertyMap& a, const PropertyMap& b) noexcept;

  // The shared miss answers.
  static const Value& AbsentValue() noexcept;
  static const Value& EmptyValue() noexcept;

 private:
  Container entries_;
};

inline void swap(PropertyMap& a, PropertyMap& b) noexcept { a.Swap(b); }

// A map built by Set(key, value) of each pair in order: an Absent value adds
// nothing, and a later pair overwrites an earlier equivalent key.
PropertyMap MakePropertyMapFrom(const Value* keys_and_values, std::size_t count);
template <class... Args>
PropertyMap MakePropertyMap(Args&&... keys_and_values) {
  static_assert(sizeof...(Args) % 2 == 0, "MakePropertyMap takes (key, value) pairs");
  if constexpr (sizeof...(Args) == 0) {
    return PropertyMap();
  } else {
    const Value items[] = {Value(std::forward<Args>(keys_and_values))...};
    return MakePropertyMapFrom(items, sizeof...(Args));
  }
}

// Writes the map to a value stream: for each entry in key order its key and
// then its value, each by one writer.WriteValue call, and after the last entry
// one End. A failure of the writer passes through; no End follows it.
template <class Writer>
void WriteValueMap(Writer& writer, const PropertyMap& map) {
  for (const auto& [key, value] : map) {
    writer.WriteValue(key);
    writer.WriteValue(value);
  }
  writer.WriteValue(Value(ValueType::End));
}

}  // namespace bh
