#pragma once
// What the client's connections share to find their surroundings: the
// onion service's children (circuits, directory) and the other connections
// of their list, and the text a stopped connection shows. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"

namespace bh {

struct IProp;
class Value;

inline constexpr uint32_t kFailConnectionMessage = BH_ID("fail_connection");

// The child of the onion service object with this `type`, or null.
IObj* OnionServiceChild(uint32_t type);

// The other children of `self`'s owner, in list order, for which `match`
// holds.
std::vector<InterfacePtr<IObj>> MatchingSiblings(IObj* self, const std::function<bool(IProp& sibling)>& match);

// Sends each connection the failure message with `code`.
void FailConnections(const std::vector<InterfacePtr<IObj>>& connections, NetErrorCode code);

// The status text of a stopped connection: the text of its `error`, or
// "Stopped".
std::string StoppedConnectionText(const Value& error);

}  // namespace bh
