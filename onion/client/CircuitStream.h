#pragma once
// One relay stream of a circuit as a byte-stream socket of the network core,
// so that HTTP and the connection router use an onion stream like a TCP
// connection. Bytes written become RELAY_DATA cells (small writes are batched
// for 50 ms), received cells are pushed to the user; stream-level flow
// control follows the relay protocol: at most 500 cells sent without a
// SENDME, and one SENDME for every 50 cells delivered. The stream holds
// itself while its circuit registration lives, so the circuit's handlers
// (which hold it without a count) always find it. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IStrmSocket.h"

namespace bh {

struct ICircuit;

class CircuitStream : public ObjectImpl<ObjectImplRoot, IStrmSocket, EmptyProperties> {
 public:
  static constexpr InterfaceId kId = BH_ID("CircuitStream");
  static constexpr uint32_t kWindowCells = 500;
  static constexpr uint32_t kSendmeCells = 50;
  static constexpr size_t kSendBufferSize = 32768;
  static constexpr size_t kDataMax = 498;
  static constexpr size_t kBatchBytes = 400;
  static constexpr size_t kRestBytes = 200;
  static constexpr uint32_t kBatchDelayMs = 50;
  static constexpr uint32_t kBusyRetryMs = 200;

  // Registers on the circuit for `streamId`.
  static InterfacePtr<IStrmSocket> Create(InterfacePtr<ICircuit> circuit, uint16_t streamId);

  void* Cast(InterfaceId id) override;
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return closed_ ? PackedAddress() : PackedAddress(1, '\x01'); }
  void SetUser(IObj* user) override { user_ = CastTo<IStrmSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  std::string Send(std::string&& bytes) override;
  void RequestWritable() override;

  // IProp: "onclosed" (called once when the stream closes) and "data".
  Value Get(const Value& key) override;
  const Value& GetRef(const Value& key) override;
  Value Set(const Value& key, Value value) override;

  uint32_t CellsOutstanding() const { return outstanding_; }
  bool Attached() const { return circuit_ != nullptr; }

 protected:
  CircuitStream() = default;
  ~CircuitStream() override;

 private:
  void OnCell(uint32_t command, const std::string& data);
  void OnCircuitEnd(NetErrorCode code);
  void Deliver();
  void ProcessSend(bool forced);
  void PostProcessing();
  void ArmProcessing(uint32_t delayMs);
  void CancelProcessing();
  void SendEnd();
  void Detach();
  void EndWith(NetErrorCode code);
  void CallOnClosed();
  InterfacePtr<IObj> Hold() { return InterfacePtr<IObj>(Identity()); }

  InterfacePtr<ICircuit> circuit_;
  uint16_t streamId_ = 0;
  std::function<void()> registration_;
  InterfacePtr<IObj> self_;  // while registered on the circuit
  IStrmSocketUser* user_ = nullptr;
  bool closed_ = false;
  bool endReceived_ = false;
  NetErrorCode endCode_ = 0;
  std::deque<std::string> received_;
  std::function<void()> deliverTask_;
  uint32_t consumed_ = 0;
  uint32_t outstanding_ = 0;
  std::string sendBuffer_;
  std::function<void()> processing_;
  Value onClosed_;
  Value data_;
};

}  // namespace bh
