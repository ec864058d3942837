#pragma once
// A user shown on a page whose record is gone (a deleted author) is still
// shown: a look-up that finds no record (code 2, nothing loaded) is answered
// with a stand-in record of the guest level under the name looked up.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"

namespace bh {

// The level the stand-in record carries.
inline constexpr int32_t kMissingUserLevel = 20;

class UserRecordFallback {
 public:
  using Completion = std::function<void(PropertyMap record, uint32_t code)>;
  // `site` answers "levelname" and "levelid" for the level through IMsg.
  UserRecordFallback(Completion completion, std::string userName, InterfacePtr<IObj> site)
      : completion_(std::move(completion)), userName_(std::move(userName)), site_(std::move(site)) {}

  void operator()(PropertyMap record, uint32_t code) const;

 private:
  Completion completion_;
  std::string userName_;
  InterfacePtr<IObj> site_;
};

}  // namespace bh
