#include "files/jobs/FileJobQueue.h"

#include <list>
#include <memory>

namespace bh {
namespace {

struct Entry {
  FileJob job;
  CancelSlotPtr slot;
  std::list<std::shared_ptr<Entry>>::iterator position;
  bool queued = false;
  // The job has called done or been cancelled: its entry has nothing left to do.
  bool finished = false;
};

std::list<std::shared_ptr<Entry>>& Queue() {
  // Never destroyed: a job may still finish while static objects go.
  static auto* queue = new std::list<std::shared_ptr<Entry>>;
  return *queue;
}

void Remove(const std::shared_ptr<Entry>& entry) {
  if (!entry->queued) return;
  entry->queued = false;
  Queue().erase(entry->position);
}

void StartHead();

void StartNextIfAny() {
  if (!Queue().empty()) StartHead();
}

void StartHead() {
  std::shared_ptr<Entry> entry = Queue().front();
  entry->slot->Clear();  // the removal of a waiting entry
  FileJob job = std::move(entry->job);
  entry->job = nullptr;
  FileJobDone done = [entry] {
    if (entry->finished) return;
    entry->finished = true;
    entry->slot->Clear();
    Remove(entry);
    StartNextIfAny();
  };
  CancelHandle jobCancel = job(std::move(done));
  if (entry->finished) return;
  entry->slot->Set([entry, jobCancel = std::move(jobCancel)] {
    if (entry->finished) return;
    entry->finished = true;
    jobCancel();
    Remove(entry);
    StartNextIfAny();
  });
}

}  // namespace

CancelHandle EnqueueFileJob(FileJob job) {
  auto entry = std::make_shared<Entry>();
  entry->job = std::move(job);
  entry->slot = MakeCancelSlot();
  auto& queue = Queue();
  entry->position = queue.insert(queue.end(), entry);
  entry->queued = true;
  // A weak reference: the entry and its slot must not keep each other alive.
  entry->slot->Set([weak = std::weak_ptr<Entry>(entry)] {
    if (std::shared_ptr<Entry> entry = weak.lock()) {
      entry->finished = true;
      Remove(entry);
    }
  });
  CancelHandle handle(entry->slot);
  if (queue.size() == 1) StartHead();
  return handle;
}

size_t FileJobQueueLength() { return Queue().size(); }

}  // namespace bh
