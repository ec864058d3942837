#pragma once
// Saves the process-wide display styles and unit flags and puts them back,
// so that a test that changes them leaves no trace.
#include <array>

#include "base/numbers/DisplayStyle.h"

namespace bh {

class StyleSnapshot {
 public:
  StyleSnapshot() {
    for (uint32_t i = 0; i < kDisplayStyleCount; ++i) {
      numbers_[i] = GetNumberStyleMap(i);
      bytes_[i] = GetByteStyleMap(i);
    }
    flags_ = GetUnitFlags();
  }
  ~StyleSnapshot() {
    for (uint32_t i = 0; i < kDisplayStyleCount; ++i) {
      SetNumberStyle(i, numbers_[i]);
      SetByteStyle(i, bytes_[i]);
    }
    SetUnitFlags(flags_);
  }
  StyleSnapshot(const StyleSnapshot&) = delete;
  StyleSnapshot& operator=(const StyleSnapshot&) = delete;

 private:
  std::array<PropertyMap, kDisplayStyleCount> numbers_;
  std::array<PropertyMap, kDisplayStyleCount> bytes_;
  uint32_t flags_ = 0;
};

}  // namespace bh
