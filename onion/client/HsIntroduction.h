#pragma once
// The client's introduction: INTRODUCE1 to an introduction point of the
// service, encrypted and authenticated with the hs-ntor keys, and the wait
// for INTRODUCE_ACK. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/lifetime/InterfacePtr.h"
#include "net/NetError.h"

namespace bh {

struct ICircuit;
class PropertyMap;

inline constexpr uint32_t kIntroduceAckTimeoutMs = 30'000;

// The plaintext that the service decrypts: cookie, no extensions, the
// rendezvous relay's ntor key and its link specifiers.
std::string Introduce1Plaintext(const std::string& cookie, const PropertyMap& rendezvousRelay);

// The whole INTRODUCE1 body; sets `x`/`bigX` to the ephemeral pair used.
// `secret` replaces the drawn x (known-answer tests).
std::string BuildIntroduce1(const std::string& subcredential, const std::string& authKey, const std::string& bigB,
                            const std::string& plaintext, std::string* x, std::string* bigX,
                            const std::string& secret = std::string());

// Sends INTRODUCE1 on the introduction circuit. `onKeys` receives (X, x)
// once the cell is handed to the circuit; `onDone` receives 0 for an
// INTRODUCE_ACK with status 0, 10065 for another status, 10060 after 30 s,
// or the circuit's code (10054 when it gives none). The cancel withdraws it.
std::function<void()> SendIntroduce1(InterfacePtr<ICircuit> circuit, const std::string& subcredential,
                                     const std::string& authKey, const std::string& bigB, const std::string& cookie,
                                     const PropertyMap& rendezvousRelay,
                                     std::function<void(const std::string& bigX, const std::string& x)> onKeys,
                                     std::function<void(NetErrorCode code)> onDone);

}  // namespace bh
