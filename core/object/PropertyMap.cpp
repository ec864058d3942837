#include "core/object/PropertyMap.h"

#include <algorithm>

namespace bh {

bool ValueLess::operator()(const Value& a, Name b) const noexcept {
  if (a.Type() != ValueType::String) return a.Type() < ValueType::String;
  return std::string_view(a.GetString()) < b.text;
}

bool ValueLess::operator()(Name a, const Value& b) const noexcept {
  if (b.Type() != ValueType::String) return ValueType::String < b.Type();
  return a.text < std::string_view(b.GetString());
}

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
  if (this != &other) {
    Container copy(other.entries_);
    entries_.swap(copy);
  }
  return *this;
}

PropertyMap& PropertyMap::operator=(PropertyMap&& other) noexcept {
  if (this != &other) {
    Container incoming(std::move(other.entries_));
    other.entries_.clear();
    entries_.swap(incoming);
  }
  return *this;
}

const Value& PropertyMap::AbsentValue() noexcept {
  static const Value absent(ValueType::Absent);
  return absent;
}

const Value& PropertyMap::EmptyValue() noexcept {
  static const Value empty;
  return empty;
}

const Value& PropertyMap::Get(const Value& key) const noexcept {
  const auto it = entries_.find(key);
  return it == entries_.end() ? AbsentValue() : it->second;
}

const Value& PropertyMap::GetById(uint32_t id) const noexcept {
  const auto it = entries_.find(Value(id));
  return it == entries_.end() ? EmptyValue() : it->second;
}

const Value& PropertyMap::GetByName(std::string_view name) const noexcept {
  const auto it = entries_.find(ValueLess::Name{name});
  return it == entries_.end() ? EmptyValue() : it->second;
}

Value* PropertyMap::Find(const Value& key) noexcept {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const Value* PropertyMap::Find(const Value& key) const noexcept {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

Value* PropertyMap::FindByName(std::string_view name) noexcept {
  const auto it = entries_.find(ValueLess::Name{name});
  return it == entries_.end() ? nullptr : &it->second;
}

const Value* PropertyMap::FindByName(std::string_view name) const noexcept {
  const auto it = entries_.find(ValueLess::Name{name});
  return it == entries_.end() ? nullptr : &it->second;
}

void PropertyMap::Set(const Value& key, const Value& value) {
  if (value.IsAbsent()) {
    Erase(key);
    return;
  }
  const auto it = entries_.lower_bound(key);
  if (it != entries_.end() && !(key < it->first)) {
    it->second.Assign(value);
  } else {
    entries_.emplace_hint(it, key, value);
  }
}

void PropertyMap::Set(const Value& key, Value&& value) {
  if (value.IsAbsent()) {
    Erase(key);
    return;
  }
  const auto it = entries_.lower_bound(key);
  if (it != entries_.end() && !(key < it->first)) {
    it->second = std::move(value);
  } else {
    entries_.emplace_hint(it, key, std::move(value));
  }
}

Value PropertyMap::Exchange(const Value& key, Value value) {
  if (value.IsEmpty()) return Take(key);
  FindOrInsert(key).Swap(value);
  return value;
}

Value PropertyMap::SetById(uint32_t id, Value value) { return Exchange(Value(id), std::move(value)); }

Value PropertyMap::SetByName(std::string_view name, Value value) {
  const auto it = entries_.lower_bound(ValueLess::Name{name});
  const bool found = it != entries_.end() && !ValueLess()(ValueLess::Name{name}, it->first);
  if (value.IsEmpty()) {
    if (!found) return value;
    Value old(std::move(it->second));
    entries_.erase(it);
    return old;
  }
  if (found) {
    it->second.Swap(value);
  } else {
    entries_.emplace_hint(it, Value(name), std::move(value));
    value = Value();
  }
  return value;
}

Value& PropertyMap::FindOrInsert(const Value& key) {
  const auto it = entries_.lower_bound(key);
  if (it != entries_.end() && !(key < it->first)) return it->second;
  return entries_.emplace_hint(it, key, Value())->second;
}

Value& PropertyMap::FindOrInsert(Value&& key) {
  const auto it = entries_.lower_bound(key);
  if (it != entries_.end() && !(key < it->first)) return it->second;
  return entries_.emplace_hint(it, std::move(key), Value())->second;
}

Value PropertyMap::Take(const Value& key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return Value();
  Value old(std::move(it->second));
  entries_.erase(it);
  return old;
}

bool PropertyMap::Erase(const Value& key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool PropertyMap::operator==(const PropertyMap& other) const noexcept {
  return entries_.size() == other.entries_.size() &&
         std::equal(entries_.begin(), entries_.end(), other.entries_.begin(),
                    [](const value_type& a, const value_type& b) { return a.first == b.first && a.second == b.second; });
}

int PropertyMap::Compare(const PropertyMap& a, const PropertyMap& b) noexcept {
  auto x = a.entries_.begin();
  auto y = b.entries_.begin();
  for (; x != a.entries_.end() && y != b.entries_.end(); ++x, ++y) {
    if (int c = Value::Compare(x->first, y->first)) return c;
    if (int c = Value::Compare(x->second, y->second)) return c;
  }
  if (x == a.entries_.end()) return y == b.entries_.end() ? 0 : -1;
  return 1;
}

PropertyMap MakePropertyMapFrom(const Value* keys_and_values, std::size_t count) {
  PropertyMap map;
  for (std::size_t i = 0; i + 1 < count; i += 2) map.Set(keys_and_values[i], keys_and_values[i + 1]);
  return map;
}

}  // namespace bh
