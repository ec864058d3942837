#include "web/pageservices/UserRecord.h"

#include <memory>

#include "base/text/NumberText.h"
#include "base/unicode/TextFold.h"
#include "base/url/PercentEncoding.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "files/error/FileError.h"
#include "files/whole/WholeFileRead.h"
#include "web/pageservices/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kRecordReadLimit = 4090;
constexpr uint32_t kMsgLevelId = 0x717acd6au;
constexpr uint32_t kMsgLevelName = 0xbb668f7eu;

std::string FoldName(std::string_view name) { return TextFold(name, FoldCase::Yes, StripAccents::Yes); }

Value AskSite(IObj* site, uint32_t message, uint32_t level) {
  auto* msg = CastTo<IMsg>(site);
  return msg ? msg->Handle(Value(message), Value(level)) : Value();
}

void AddLevelNames(PropertyMap& record, IObj* site, uint32_t level) {
  record.Set(Value("levelname"), AskSite(site, kMsgLevelName, level));
  record.Set(Value("levelid"), AskSite(site, kMsgLevelId, level));
}

}  // namespace

std::optional<std::string> UserRecordFileName(std::string_view userName) {
  const std::string folded = FoldName(userName);
  if (folded.empty() || folded == "." || folded == "..") return std::nullopt;
  for (char c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return std::nullopt;
  }
  return folded + ".txt";
}

void DeriveUserRecordFields(PropertyMap& record, std::string_view userName, IObj* site) {
  const uint32_t level = ParseUInt(record.GetByName("level").GetString());
  record.Set(Value("level"), Value(level));
  AddLevelNames(record, site, level);
  if (level >= 90) record.Set(Value("is_admin"), Value::Bool(true));
  if (level >= 70) record.Set(Value("is_mod"), Value::Bool(true));
  record.Set(Value("member"), Value::Bool(true));
  const std::string name(userName);
  const size_t at = name.find('@');
  if (at != std::string::npos) {
    const std::string remoteName = name.substr(0, at);
    const std::string domain = name.substr(at + 1);
    record.Set(Value("remote_name"), Value(remoteName));
    record.Set(Value("remote_domain"), Value(domain));
    record.Set(Value("link"), Value("https://" + domain + "/users/" + EncodeUriComponent(remoteName)));
  } else {
    record.Set(Value("link"), Value("/users/" + EncodeUriComponent(name)));
    record.Set(Value("admin_link"), Value("/admin/users/" + EncodeUriComponent(name)));
  }
}

std::function<void()> LoadUserRecord(IObj* site, std::string_view userName, UserNameMatch match,
                                     UserRecordCompletion completion) {
  InterfacePtr<IObj> siteRef(site);
  if (userName.empty()) {
    return PostCancellableToMainThread([siteRef, completion = std::move(completion)] {
      PropertyMap guest;
      guest.Set(Value("name"), Value("Guest"));
      guest.Set(Value("level"), Value(int32_t{20}));
      AddLevelNames(guest, siteRef.Get(), 20);
      completion(std::move(guest), 0);
    });
  }
  const std::optional<std::string> fileName = UserRecordFileName(userName);
  if (!fileName) {
    return PostCancellableToMainThread(
        [completion = std::move(completion)] { completion(PropertyMap(), file_error::kInvalidName); });
  }
  ComponentPath path;
  if (auto* props = CastTo<IProp>(site)) {
    const Value sitePath = props->Get(Value(HashName("path")));
    for (const std::string& part : sitePath.GetStringList()) path.push_back(part);
  }
  path.insert(path.end(), {"0_site", "users", *fileName});
  CancelHandle handle = ReadFileCached(
      path, 0, kRecordReadLimit,
      [siteRef, name = std::string(userName), match, completion = std::move(completion)](std::string data,
                                                                                         uint32_t error) {
        if (error != 0) {
          completion(PropertyMap(), error);
          return;
        }
        PropertyMap record = ParseNameValueLines(data);
        const std::string& stored = record.GetByName("name").GetString();
        const bool same = match == UserNameMatch::Exact ? stored == name : FoldName(stored) == FoldName(name);
        if (!same) {
          completion(PropertyMap(), 2);
          return;
        }
        DeriveUserRecordFields(record, name, siteRef.Get());
        completion(std::move(record), 0);
      });
  return [handle] { handle(); };
}

}  // namespace bh
