#pragma once
// Runs a stretch of code under another usage tag and puts the thread's
// previous tag back when the scope ends.
#include <cstdint>

#include "core/usage/UsageTag.h"

namespace bh {

class AllocCategoryScope {
 public:
  AllocCategoryScope(uint8_t category, uint8_t subcategory) {
    const uint16_t tag = GetUsageTag();
    savedCategory_ = uint8_t(tag & 0xFF);
    savedSubcategory_ = uint8_t(tag >> 8);
    if (UsageTagsOn()) SetUsageTag(category, subcategory);
  }
  // The flag is read again here: a scope that began with tags off still
  // restores when they were switched on meanwhile.
  ~AllocCategoryScope() {
    if (UsageTagsOn()) SetUsageTag(savedCategory_, savedSubcategory_);
  }
  AllocCategoryScope(const AllocCategoryScope&) = delete;
  AllocCategoryScope& operator=(const AllocCategoryScope&) = delete;

 private:
  uint8_t savedCategory_;
  uint8_t savedSubcategory_;
};

}  // namespace bh
