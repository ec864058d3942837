#pragma once
// A datagram socket under the bandwidth throttles. Unlike a stream it pulls
// its user's messages: whenever a grant or a writable socket allows, it asks
// the user for messages up to a byte limit and sends them. Incoming grants
// are offered to the user, and what the user accepts becomes a budget for
// its budgeted messages (answers that follow from what came in); all other
// messages are bulk.
//
// The plain datagram sockets of IMessageSocket.h are the push kind: they
// hand each datagram to their user as it comes and send when the user
// calls. The adapters of net/throttle wrap one of those and present this
// interface.
#include <cstdint>
#include <string>
#include <vector>

#include "net/socket/ISocket.h"

namespace bh {

// One datagram and its peer; the peer is empty on a connected socket.
struct Datagram {
  PackedAddress peer;
  std::string bytes;
};
using DatagramList = std::vector<Datagram>;

struct BudgetedMessages {
  uint32_t budgetUsed = 0;
  DatagramList messages;
};

struct IMsgSocket : ISocket {
  static constexpr InterfaceId kId = 0x4A0D3BFEu;
  // Limits and budgets of this value mean "no limit".
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  // The user has bulk messages to send; it is asked for them when they may
  // go.
  virtual void RequestBulkSend() = 0;
  // The user has budgeted messages to send.
  virtual void RequestBudgetedSend() = 0;
  // Gives back incoming bytes charged earlier and not used.
  virtual void RefundIncoming(uint32_t bytes) = 0;
  // Charges received bytes to the incoming throttle.
  virtual void AddIncoming(uint32_t bytes) = 0;

 protected:
  ~IMsgSocket() = default;
};
static_assert(IMsgSocket::kId == HashName("IMsgSocket"));

struct IMsgSocketUser : ISocketUser {
  static constexpr InterfaceId kId = 0xC6579DDDu;

  // One datagram; the peer is empty on a connected socket. The answer is
  // passed to the socket below, which ignores it.
  virtual std::string OnMessage(const PackedAddress& peer, std::string&& bytes) = 0;
  // Incoming bytes the user wants now.
  virtual uint32_t IncomingWanted() = 0;
  // How many of `bytes` incoming bytes the user accepts: the send budget.
  virtual uint32_t AcceptIncoming(uint32_t bytes) = 0;
  // Bytes of budgeted messages the user would send within `budget`.
  virtual uint32_t PendingBudgetedBytes(uint32_t budget) = 0;
  virtual BudgetedMessages TakeBudgetedMessages(uint32_t budget, uint32_t byteLimit) = 0;
  // Bytes of bulk messages waiting in the user.
  virtual uint32_t PendingBulkBytes() = 0;
  virtual DatagramList TakeBulkMessages(uint32_t byteLimit) = 0;

 protected:
  ~IMsgSocketUser() = default;
};
static_assert(IMsgSocketUser::kId == HashName("IMsgSocketUser"));

}  // namespace bh
