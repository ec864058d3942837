#include "web/access/UserRecordFallback.h"

#include "core/object/HashName.h"
#include "core/object/IMsg.h"

namespace bh {

namespace {

constexpr uint32_t kNoSuchUserCode = 2;

Value AskSiteForLevel(IObj* site, const char* message) {
  auto* msg = CastTo<IMsg>(site);
  if (!msg) return Value();
  return msg->Handle(Value(HashName(message)), Value(kMissingUserLevel));
}

}  // namespace

void UserRecordFallback::operator()(PropertyMap record, uint32_t code) const {
  if (!record.empty() || code != kNoSuchUserCode) {
    completion_(std::move(record), code);
    return;
  }
  PropertyMap standIn;
  standIn.SetByName("level", Value(kMissingUserLevel));
  standIn.SetByName("name", Value(userName_));
  // The site's answers are kept as given, an empty one included.
  standIn.Set(Value("levelname"), AskSiteForLevel(site_.Get(), "levelname"));
  standIn.Set(Value("levelid"), AskSiteForLevel(site_.Get(), "levelid"));
  completion_(std::move(standIn), 0);
}

}  // namespace bh
