#include "web/access/UserRecord.h"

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
#include "web/site/RecordText.h"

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

bool IsHostLabelByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsRemoteHost(std::string_view host) {
  if (host.size() < 3 || host.size() > 128) return false;
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    uint32_t number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (number < 1 || number > 65535) return false;
    host = host.substr(0, colon);
  }
  size_t labels = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-' || ++labels > 8) return false;
    for (char c : label) {
      if (!IsHostLabelByte(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsLocalUserName(std::string_view name) {
  if (name.empty() || name.size() > 32 || name.front() == '.' || name.starts_with("0_")) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
    if (std::string_view("@,/?<>|\"*:\\").find(c) != std::string_view::npos) return false;
  }
  return name.back() != '.';
}

}  // namespace

std::optional<RemoteUser> RemoteUserName(std::string_view userName) {
  const size_t at = userName.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view name = userName.substr(0, at);
  const std::string_view host = userName.substr(at + 1);
  if (host.find('@') != std::string_view::npos || !IsLocalUserName(name) || !IsRemoteHost(host)) return std::nullopt;
  return RemoteUser{std::string(name), std::string(host)};
}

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
  if (std::optional<RemoteUser> remote = RemoteUserName(name)) {
    record.Set(Value("remote_name"), Value(remote->name));
    record.Set(Value("remote_domain"), Value(remote->host));
    record.Set(Value("link"), Value("https://" + remote->host + "/users/" + EncodeUriComponent(remote->name)));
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
  // A name with an at sign is answered only as a valid remote name: a
  // record stored under any other such name (a host that could not be
  // linked to, a local part no account can have) does not count.
  const bool badRemote = userName.find('@') != std::string_view::npos && !RemoteUserName(userName);
  const std::optional<std::string> fileName = UserRecordFileName(userName);
  if (!fileName || badRemote) {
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
