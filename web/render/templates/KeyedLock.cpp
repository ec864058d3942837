#include "web/render/templates/KeyedLock.h"

#include <list>
#include <map>
#include <memory>

#include "core/app/PostTask.h"

namespace bh {
namespace {

struct LockEntry {
  Value key;
  std::function<void()> grantCancel;     // set while a grant task is pending
  std::list<std::function<void()>> waiters;  // front: newest; back: holder
};
using EntryPtr = std::shared_ptr<LockEntry>;

std::map<Value, EntryPtr>& Table() {
  static std::map<Value, EntryPtr> table;
  return table;
}

void PostGrant(const EntryPtr& entry) {
  entry->grantCancel = PostCancellableToMainThread([entry] {
    entry->grantCancel = nullptr;
    if (entry->waiters.empty()) return;
    // The callback stays in the list while it runs and after: the waiter
    // at the back holds the key until its release.
    std::function<void()>& holder = entry->waiters.back();
    holder();
  });
}

struct Ticket {
  EntryPtr entry;
  std::list<std::function<void()>>::iterator node;
  bool released = false;
};

void Release(Ticket& ticket) {
  if (ticket.released) return;
  ticket.released = true;
  EntryPtr entry = std::move(ticket.entry);
  const bool wasHolder = std::next(ticket.node) == entry->waiters.end();
  // Destroyed outside the list operation, in case the callback's captures
  // do more work on destruction.
  std::function<void()> callback = std::move(*ticket.node);
  entry->waiters.erase(ticket.node);
  if (!wasHolder) return;
  if (entry->waiters.empty()) {
    if (entry->grantCancel) {
      std::function<void()> cancel = std::move(entry->grantCancel);
      entry->grantCancel = nullptr;
      cancel();
    }
    Table().erase(entry->key);
    return;
  }
  if (!entry->grantCancel) PostGrant(entry);
}

}  // namespace

KeyedLockRelease AcquireKeyedLock(const Value& key, std::function<void()> callback) {
  auto& table = Table();
  auto it = table.find(key);
  if (it == table.end()) {
    auto entry = std::make_shared<LockEntry>();
    entry->key = key;
    it = table.emplace(key, std::move(entry)).first;
  }
  EntryPtr entry = it->second;
  const bool wasEmpty = entry->waiters.empty();
  entry->waiters.push_front(std::move(callback));
  if (wasEmpty && !entry->grantCancel) PostGrant(entry);
  auto ticket = std::make_shared<Ticket>();
  ticket->entry = std::move(entry);
  ticket->node = ticket->entry->waiters.begin();
  return [ticket] { Release(*ticket); };
}

size_t KeyedLockTableSize() { return Table().size(); }

size_t KeyedLockQueueLength(const Value& key) {
  const auto it = Table().find(key);
  return it == Table().end() ? 0 : it->second->waiters.size();
}

}  // namespace bh
