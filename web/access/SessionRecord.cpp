#include "web/access/SessionRecord.h"

#include <memory>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "core/object/HashName.h"
#include "core/object/IOwned.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "files/whole/WholeFileWrite.h"
#include "web/access/UserLevelVariables.h"
#include "web/access/UserLevels.h"
#include "web/access/UserRecord.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint32_t kSessionNameKey = HashName("name");
constexpr uint32_t kSessionUserNameKey = HashName("username");
constexpr uint32_t kSessionUserKey = HashName("user");
constexpr uint32_t kSessionLevelKey = HashName("level");
constexpr uint32_t kSessionFlagsKey = HashName("flags");
constexpr uint32_t kSessionOutputKey = HashName("output");
constexpr uint32_t kSessionSitePathKey = HashName("path");
constexpr uint32_t kSessionGuestLevel = 20;

// Fields of a stored user record that only the server reads: the password
// hash and the address the account was made from.
constexpr const char* kPrivateUserRecordFields[] = {"password", "joinip"};

std::vector<std::string> SessionSiteFolder(IObj* site) {
  auto* props = CastTo<IProp>(site);
  if (!props) return {};
  const StringList& list = props->GetRef(Value(kSessionSitePathKey)).GetStringList();
  return std::vector<std::string>(list.begin(), list.end());
}

std::string SessionStringProperty(IProp* object, uint32_t key) {
  return object ? object->Get(Value(key)).CopyString() : std::string();
}

// What the operations of one call share with their handle: the pending
// step's cancel.
using SessionSteps = std::shared_ptr<CancelSlot>;

CancelCallable SessionStepsHandle(const SessionSteps& steps) {
  return [steps] { steps->Cancel(); };
}

bool PageWithinOwnHome(const std::vector<std::string>& segments, const std::string& userName) {
  return !userName.empty() && segments.size() >= 2 && segments[0] == "users" && segments[1] == userName;
}

// Applies a loaded user record: a member's name, level and public record,
// or the guest's.
void ApplyLoadedUser(IProp& session, const std::string& storedName, PropertyMap record, uint32_t error) {
  const bool member = error == 0 && !storedName.empty() && record.GetByName("name").GetString() == storedName;
  const uint32_t level = member ? LevelNumberOf(record.GetByName("level")) : kSessionGuestLevel;
  PropertyMap user = member ? PublicUserRecord(std::move(record)) : PropertyMap();
  session.Set(Value(kSessionUserNameKey), member ? Value(storedName) : Value());
  session.Set(Value(kSessionLevelKey), Value(static_cast<int32_t>(level)));
  session.Set(Value(kSessionUserKey), member ? Value(user) : Value());
  PropertyMap output;
  if (member) {
    output.SetByName("username", Value(storedName));
    output.SetByName("user", Value(std::move(user)));
  }
  session.Set(Value(kSessionOutputKey), Value(std::move(output)));
}

}  // namespace

IObj* SiteOfSession(IObj* session) {
  auto* owned = CastTo<IOwned>(session);
  if (!owned) return nullptr;
  ObjRef<IObj> store = owned->GetOwner();
  auto* storeOwned = CastTo<IOwned>(store.Get());
  if (!storeOwned) return nullptr;
  return storeOwned->GetOwner().Get();
}

std::vector<std::string> SessionRecordPath(IObj* site, const std::string& sessionId) {
  std::vector<std::string> path = SessionSiteFolder(site);
  path.insert(path.end(), {"0_site", "sessions", Base32Encode(sessionId) + ".txt"});
  return path;
}

PropertyMap PublicUserRecord(PropertyMap record) {
  for (const char* field : kPrivateUserRecordFields) record.Erase(Value(field));
  return record;
}

CancelCallable CreateSession(IProp* session, std::function<void()> done) {
  IObj* site = SiteOfSession(session);
  const std::string id = SessionStringProperty(session, kSessionNameKey);
  const std::string userName = SessionStringProperty(session, kSessionUserNameKey);
  const std::vector<std::string> path = SessionRecordPath(site, id);
  auto steps = std::make_shared<CancelSlot>();
  if (id.empty() || userName.empty()) {
    // Without a user there is nothing to keep: an old record goes.
    steps->Set(GetAsyncFileSys().Remove(path, [steps, done = std::move(done)](uint32_t) {
      steps->Clear();
      done();
    }));
    return SessionStepsHandle(steps);
  }
  PropertyMap stored;
  const uint32_t flags = LevelNumberOf(session->Get(Value(kSessionFlagsKey)));
  if (flags != 0) stored.SetByName("flags", Value(flags));
  stored.SetByName("username", Value(userName));
  std::string text = FormatRecordText(stored);
  std::vector<std::string> folder(path.begin(), path.end() - 1);
  const auto known = static_cast<uint32_t>(SessionSiteFolder(site).size());
  steps->Set(GetAsyncFileSys().CreateDir(
      folder, known, [steps, path, text = std::move(text), done = std::move(done)](uint32_t, uint32_t) mutable {
        steps->Set(WriteFileCached(path, std::move(text), [steps, done = std::move(done)](uint32_t) {
          steps->Clear();
          done();
        }));
      }));
  return SessionStepsHandle(steps);
}

CancelCallable LoadSessionRecord(IProp* session, std::function<void()> done) {
  InterfacePtr<IProp> held(session);
  IObj* site = SiteOfSession(session);
  const std::vector<std::string> path = SessionRecordPath(site, SessionStringProperty(session, kSessionNameKey));
  auto steps = std::make_shared<CancelSlot>();
  steps->Set(ReadFileCached(path, 0, kNoReadLimit, [steps, held, done = std::move(done)](std::string data,
                                                                                         uint32_t error) mutable {
    const PropertyMap stored = error == 0 ? ParseNameValueLines(data) : PropertyMap();
    if (const Value& flags = stored.GetByName("flags"); !flags.IsEmpty()) {
      held->Set(Value(kSessionFlagsKey), Value(ParseUInt(flags.GetString())));
    }
    std::string name = stored.GetByName("username").CopyString();
    // A session without a record that stays a guest has nothing to store
    // or remove.
    const bool noRecord = error == file_error::kFileNotFound || error == file_error::kPathNotFound;
    IObj* site = SiteOfSession(held.Get());
    steps->Set(LoadUserRecord(site, name, UserNameMatch::Exact,
                              [steps, held, name, noRecord, done = std::move(done)](PropertyMap record,
                                                                                    uint32_t error) mutable {
                                ApplyLoadedUser(*held, name, std::move(record), error);
                                if (noRecord && held->Get(Value(kSessionUserNameKey)).GetString().empty()) {
                                  steps->Clear();
                                  done();
                                  return;
                                }
                                steps->Set(CreateSession(held.Get(), [steps, done = std::move(done)] {
                                  steps->Clear();
                                  done();
                                }));
                              }));
  }));
  return SessionStepsHandle(steps);
}

CancelCallable LoadUserAndContinue(IObj* site, std::vector<std::string> segments, std::string userName,
                                   std::function<void(uint32_t level)> done) {
  auto steps = std::make_shared<CancelSlot>();
  InterfacePtr<IObj> siteRef(site);
  steps->Set(LoadUserRecord(
      site, userName, UserNameMatch::Exact,
      [steps, siteRef, segments = std::move(segments), userName, done = std::move(done)](PropertyMap record,
                                                                                         uint32_t) mutable {
        // A name without a record, or a record without a number, is level 0.
        const uint32_t level = LevelNumberOf(record.GetByName("level"));
        const bool home = PageWithinOwnHome(segments, userName);
        steps->Set(ResolvePageUserLevel(siteRef.Get(), segments, userName, level, home,
                                        [steps, done = std::move(done)](uint32_t resolved, uint32_t) {
                                          steps->Clear();
                                          done(resolved);
                                        }));
      }));
  return SessionStepsHandle(steps);
}

CancelCallable LoadUserForRequest(IObj* session, std::vector<std::string> segments,
                                  std::function<void(uint32_t level)> done) {
  return LoadUserAndContinue(SiteOfSession(session), std::move(segments),
                             SessionStringProperty(CastTo<IProp>(session), kSessionUserNameKey), std::move(done));
}

}  // namespace bh
