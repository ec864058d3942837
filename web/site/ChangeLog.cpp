#include "web/site/ChangeLog.h"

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
#include "files/jobs/CancelHandle.h"
#include "files/path/ComponentPath.h"
#include "files/system/IFileSys.h"
#include "files/whole/WholeFileWrite.h"

namespace bh {

namespace {

// One queue of pending appends per file: the head is being written, the
// others wait for their turn. The token names an append for its cancel.
struct PendingAppend {
  std::string text;
  std::function<void()> completion;
  std::shared_ptr<int> token;
  CancelHandle write;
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
  // The queued append replaces the file whole and retries while another
  // handle still holds it, so a line is not lost to a close still under
  // way.
  head.write = AppendToFile(path, head.text, [path, key, token = head.token](uint32_t) {
    auto& pending = Queues()[key];
    if (pending.empty() || pending.front().token != token) return;
    PendingAppend done = std::move(pending.front());
    pending.pop_front();
    if (done.completion) done.completion();
    StartHead(path);
  });
}

// Takes the append out of its queue: one still waiting is never written;
// the write of the head is abandoned and the next append takes its turn.
void CancelAppend(const ComponentPath& path, const std::shared_ptr<int>& token) {
  const auto queue = Queues().find(JoinPath(path));
  if (queue == Queues().end()) return;
  auto& pending = queue->second;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->token != token) continue;
    const bool head = it == pending.begin();
    PendingAppend dropped = std::move(*it);
    pending.erase(it);
    if (head) {
      dropped.write();
      StartHead(path);
    }
    return;
  }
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
  auto token = std::make_shared<int>(0);
  auto& queue = Queues()[JoinPath(path)];
  queue.push_back(PendingAppend{
      FormatChangeLogLine(UnixTimeNow(), category, action, user, session, address, firstPath, secondPath, number),
      std::move(completion), token, CancelHandle()});
  if (queue.size() == 1) StartHead(path);
  return [path, weak = std::weak_ptr<int>(token)] {
    if (auto token = weak.lock()) CancelAppend(path, token);
  };
}

std::function<void()> LogSiteChange(std::string_view category, std::string_view action,
                                    const std::vector<std::string>& firstPath,
                                    const std::vector<std::string>& secondPath, uint64_t number, IObj* visitor,
                                    std::function<void()> completion) {
  return AppendChangeLog(category, action, JoinedPath(firstPath), JoinedPath(secondPath), number, visitor,
                         std::move(completion));
}

}  // namespace bh
