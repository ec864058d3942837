#include "web/pageservices/ChangeLog.h"

#include <deque>
#include <exception>
#include <map>
#include <memory>

#include "base/text/HexEncode.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "core/object/HashName.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "files/path/ComponentPath.h"
#include "files/system/IFileSys.h"
#include "files/whole/WholeFileWrite.h"

namespace bh {

namespace {

// One queue of pending appends per file: the head is being written.
struct PendingAppend {
  std::string text;
  std::function<void()> completion;
  std::shared_ptr<bool> cancelled;
};
std::map<std::string, std::deque<PendingAppend>>& Queues() {
  static std::map<std::string, std::deque<PendingAppend>> queues;
  return queues;
}

void StartHead(const ComponentPath& path) {
  const std::string key = JoinPath(path);
  auto& queue = Queues()[key];
  if (queue.empty()) {
    Queues().erase(key);
    return;
  }
  PendingAppend& head = queue.front();
  try {
    GetFileSystem().CreateDir(ParentPath(path), DirCreation::WithParents);
  } catch (const std::exception&) {
    // The append below fails on its own; the line is lost, the log goes on.
  }
  WriteFileAsync(path, head.text, kAppendOffset, "c", [path, key](uint32_t) {
    auto& pending = Queues()[key];
    if (pending.empty()) return;
    PendingAppend done = std::move(pending.front());
    pending.pop_front();
    if (!*done.cancelled && done.completion) done.completion();
    StartHead(path);
  });
}

std::string SitePathOfVisitor(IObj* visitor, ComponentPath& path) {
  auto* owned = CastTo<IOwned>(visitor);
  if (!owned) return std::string();
  ObjRef<IObj> store = owned->GetOwner();
  auto* storeOwned = CastTo<IOwned>(store.Get());
  if (!storeOwned) return std::string();
  ObjRef<IObj> site = storeOwned->GetOwner();
  auto* props = CastTo<IProp>(site.Get());
  if (!props) return std::string();
  const Value sitePath = props->Get(Value(HashName("path")));
  for (const std::string& part : sitePath.GetStringList()) path.push_back(part);
  return JoinPath(path);
}

std::string JoinedPath(const std::vector<std::string>& segments) { return "/" + JoinStrings(segments, '/'); }

}  // namespace

std::string FormatChangeLogLine(uint64_t unixTime, std::string_view category, std::string_view action,
                                std::string_view userName, std::string_view sessionId, std::string_view address,
                                std::string_view firstPath, std::string_view secondPath, uint64_t number) {
  // A digest of the session id names the session in the log without
  // letting anyone who reads the log take the session over.
  const std::string sessionTag = sessionId.empty() ? std::string() : HexEncodeLower(Sha256(sessionId).substr(0, 8), 0);
  std::string line;
  for (const std::string& field :
       {std::to_string(unixTime), std::string(category), std::string(action),
        SanitizeControlChars(userName, LineBreaks::Replace, 4), sessionTag, std::string(address),
        std::string(firstPath), std::string(secondPath), std::to_string(number)}) {
    line += field;
    line += '\t';
  }
  line += '\n';
  return line;
}

std::function<void()> AppendChangeLog(std::string_view category, std::string_view action, std::string_view firstPath,
                                      std::string_view secondPath, uint64_t number, IObj* visitor,
                                      std::function<void()> completion) {
  auto* props = CastTo<IProp>(visitor);
  const std::string user = props ? props->Get(Value(HashName("username"))).GetString() : std::string();
  const std::string session = props ? props->Get(Value(HashName("name"))).GetString() : std::string();
  const std::string address = props ? props->Get(Value(HashName("ip"))).GetString() : std::string();
  ComponentPath path;
  SitePathOfVisitor(visitor, path);
  path.insert(path.end(), {"0_site", "logs", "changes.txt"});
  auto cancelled = std::make_shared<bool>(false);
  auto& queue = Queues()[JoinPath(path)];
  queue.push_back(PendingAppend{
      FormatChangeLogLine(UnixTimeNow(), category, action, user, session, address, firstPath, secondPath, number),
      std::move(completion), cancelled});
  if (queue.size() == 1) StartHead(path);
  return [cancelled] { *cancelled = true; };
}

std::function<void()> LogSiteChange(std::string_view category, std::string_view action,
                                    const std::vector<std::string>& firstPath,
                                    const std::vector<std::string>& secondPath, uint64_t number, IObj* visitor,
                                    std::function<void()> completion) {
  return AppendChangeLog(category, action, JoinedPath(firstPath), JoinedPath(secondPath), number, visitor,
                         std::move(completion));
}

}  // namespace bh
