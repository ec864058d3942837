#pragma once
// The private-test-network mode of the onion client. Tests point the
// directory at the authorities of a tor network they run on loopback by
// naming a file of authority records in the environment variable
// BH_TOR_DIRECTORIES, and turn this mode on by also setting
// BH_TOR_TEST_NETWORK to 1. The mode is honoured only together with a
// replaced authority list, so it never meets the public network, and no
// setting reaches it. While on:
//   - relays on 127.0.0.0/8 (and only there) are accepted from a consensus;
//   - the onion-service time period is 24 voting intervals long, as the
//     consensus's own schedule gives it (4 minutes for a 10-second
//     interval), whatever the consensus's period parameter says;
//   - the download scheduler refetches the consensus once it is no longer
//     fresh and spaces its requests by one voting interval, not by an hour.
#include <cstdint>

#include "net/address/PackedAddress.h"

namespace bh {

inline constexpr char kTorDirectoriesVariable[] = "BH_TOR_DIRECTORIES";
inline constexpr char kTorTestNetworkVariable[] = "BH_TOR_TEST_NETWORK";

// Whether the mode is on: the list is replaced and the mode variable is 1
// (read at every call: tests set and clear them).
bool OnionTestNetwork();

// Whether a relay's address may be used: public and usable, or, in the test
// mode, on 127.0.0.0/8.
bool IsRelayAddressAllowed(const PackedAddress& address, bool testNetwork);

// The time-period length in minutes the test mode uses for a voting
// interval of `votingSeconds` (one shared-random run).
uint32_t TestNetworkPeriodMinutes(uint64_t votingSeconds);

}  // namespace bh
