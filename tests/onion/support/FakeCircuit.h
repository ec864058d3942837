#pragma once
// A circuit that records the relay cells sent on it and delivers the cells a
// test gives it, for tests of the operations that run on built circuits.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/DefaultFaces.h"
#include "core/object/IMsg.h"
#include "core/object/ObjectImpl.h"
#include "onion/circuit/ICircuit.h"

namespace bh::test {

class FakeCircuit : public ObjectImpl<ObjectImplRoot, ICircuit, EmptyProperties, IMsg> {
 public:
  struct Sent {
    uint16_t streamId;
    uint32_t command;
    std::string data;
  };
  std::vector<Sent> sent;
  uint32_t use = 0;
  uint16_t nextStreamId = 1;  // 0: no free id
  uint32_t windowRoom = 1000;
  std::vector<uint32_t> pushedErrors;
  std::string virtualHop;

  // The circuit, held by `holder`.
  static FakeCircuit* Make(InterfacePtr<ICircuit>& holder) {
    auto* made = new RefCounted<FakeCircuit>();
    holder = InterfacePtr<ICircuit>(static_cast<ICircuit*>(made));
    return made;
  }
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId) return static_cast<IObj*>(Identity());
    return ObjectImpl::Cast(id);
  }

  Removal AddStreamHandler(uint16_t streamId, StreamCellHandler onCell, ClosedHandler onClosed) override {
    const uint64_t serial = ++serial_;
    handlers_->emplace(std::make_pair(streamId, serial), Entry{std::move(onCell), std::move(onClosed)});
    return [weak = std::weak_ptr<Handlers>(handlers_), streamId, serial] {
      if (auto handlers = weak.lock()) handlers->erase({streamId, serial});
    };
  }
  Removal AddRelayListener(RelayCellHandler, ClosedHandler) override { return [] {}; }
  void SendRelay(uint16_t streamId, uint32_t command, const std::string& data) override {
    sent.push_back({streamId, command, data});
  }
  uint32_t SendWindowRoom() override { return windowRoom; }
  void AddVirtualHop(const std::string& df, const std::string& db, const std::string& kf,
                     const std::string& kb) override {
    virtualHop = df + db + kf + kb;
  }
  uint16_t NewStreamId() override { return nextStreamId == 0 ? 0 : nextStreamId++; }

  Value Get(const Value& key) override {
    return key.AsUInt32() == BH_ID("use") ? Value(use) : Value();
  }
  Value Handle(const Value& message, const Value& argument) override {
    if (message.AsUInt32() == BH_ID("push_error")) pushedErrors.push_back(static_cast<uint32_t>(argument.ToInt64Or(0)));
    return Value();
  }

  // Hands a cell to the handlers of its stream id, in the order they came.
  void Deliver(uint16_t streamId, uint32_t command, const std::string& data) {
    auto handlers = handlers_;
    for (auto it = handlers->lower_bound({streamId, 0}); it != handlers->end() && it->first.first == streamId;) {
      const auto key = it->first;
      auto onCell = it->second.onCell;
      onCell(command, data);
      it = handlers->upper_bound(key);
    }
  }
  // Ends every registration with `code`, as a closing circuit does.
  void CloseAll(uint32_t code) {
    auto taken = std::move(*handlers_);
    handlers_->clear();
    for (auto& [key, entry] : taken)
      if (entry.onClosed) entry.onClosed(code);
  }
  size_t HandlerCount(uint16_t streamId) const {
    size_t count = 0;
    for (const auto& [key, entry] : *handlers_) count += key.first == streamId ? 1 : 0;
    return count;
  }
  std::vector<Sent> TakeSent() { return std::exchange(sent, {}); }

 protected:
  FakeCircuit() = default;

 private:
  struct Entry {
    StreamCellHandler onCell;
    ClosedHandler onClosed;
  };
  using Handlers = std::map<std::pair<uint16_t, uint64_t>, Entry>;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  uint64_t serial_ = 0;
};

}  // namespace bh::test
