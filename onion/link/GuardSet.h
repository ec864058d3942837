#pragma once
// GuardSet: the relays used as first hops. It asks the directory for guard
// candidates, keeps one GuardLink per guard as its child, marks guards that
// failed, aged past five days or left the consensus as stale, prunes stale
// guards, and hands online links to circuits that ask (RequestLink). One
// maintenance pass every 500 ms while "running" does all of it.
//
// The guards survive a restart through the settings store: the set and its
// links list their relay description and bookkeeping in "saved_keys", and
// links restored under the set are used again while the directory still
// lists them.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "onion/link/IGuardSet.h"

namespace bh {

// Removes every child of `list` that is one of `objects` (from the last child
// to the first) and destroys it with an empty property map.
void RemoveAndDestroyChildren(IChildList* list, const ObjectList& objects);

class GuardSet : public ObjectImpl<ContainerObjectBase, IGuardSet> {
 public:
  static constexpr uint64_t kTickNs = 500'000'000ull;
  static constexpr uint64_t kMaxGuardAgeSeconds = 432000;
  static constexpr uint64_t kStaleKeepSeconds = 259200;
  static constexpr size_t kMaxStale = 32;
  static constexpr size_t kMaxGood = 4;
  static constexpr size_t kWantedGood = 3;
  static constexpr uint32_t kUsableStartingMs = 1999;
  static constexpr uint32_t kRequestTimeoutMs = 40000;
  static constexpr uint32_t kRescanAfterMs = 3999;
  static constexpr uint32_t kStartSpacingMs = 3200;

  Cancel RequestLink(const PropertyMap& endpoint, CircuitFilter filter, std::function<void()> unused,
                     LinkDone done) override;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // One maintenance pass (what the tick runs), for tests.
  void GuardMaintenance();
  size_t PendingRequests() const { return requests_.size(); }

 protected:
  GuardSet() = default;
  ~GuardSet() override;

 private:
  struct LinkRequest;
  enum class Served { kWaiting, kWaitingWantsLink, kDone };

  void StartGuardTicks();
  void StopGuardTicks();
  Served ServeLinkRequest(LinkRequest& request, ObjectList& usable, const ObjectList& slow, uint32_t nowMs,
                          InterfacePtr<IObj>& link);
  IObj* Directory();

  std::list<std::shared_ptr<LinkRequest>> requests_;
  uint32_t lastStartMs_ = 0;
  bool started_ = false;
  std::function<void()> tickCancel_;
};

}  // namespace bh
