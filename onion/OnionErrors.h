#pragma once
// The failure codes the onion client puts into its objects' "error"
// properties and hands to completions, with their texts.
#include <string>

#include "net/NetError.h"

namespace bh::onionerr {

inline constexpr NetErrorCode kInvalidCell = 0x10011002;
inline constexpr NetErrorCode kUnexpectedMessage = 0x10011003;
inline constexpr NetErrorCode kUnsupportedVersion = 0x10011004;
inline constexpr NetErrorCode kInvalidMessage = 0x10011005;
inline constexpr NetErrorCode kConnectionDropped = 0x10011006;
inline constexpr NetErrorCode kCircuitClosed = 0x10011007;
inline constexpr NetErrorCode kBadResponse = 0x10011008;
inline constexpr NetErrorCode kResponseOverflow = 0x10011009;
inline constexpr NetErrorCode kNotInHsDir = 0x1001100A;
inline constexpr NetErrorCode kReceiveOverflow = 0x1001100B;
inline constexpr NetErrorCode kGuardNegotiationTimedOut = 0x1001100C;
inline constexpr NetErrorCode kGuardWaitTimedOut = 0x1001100D;
inline constexpr NetErrorCode kCookieFileNotFound = 0x1001100E;
inline constexpr NetErrorCode kStreamOverflow = 0x1001100F;
inline constexpr NetErrorCode kNoRelays = 0x10011010;
inline constexpr NetErrorCode kBadConsensusSize = 0x10011011;
inline constexpr NetErrorCode kNoConsensusSignature = 0x10011012;
inline constexpr NetErrorCode kOldConsensus = 0x10011013;
inline constexpr NetErrorCode kDiffNotNeeded = 0x10011014;
inline constexpr NetErrorCode kBadDiff = 0x10011015;
inline constexpr NetErrorCode kUnmodifiedNotNeeded = 0x10011016;
inline constexpr NetErrorCode kInvalidAuthCertsSize = 0x10011017;
inline constexpr NetErrorCode kClockOutOfBounds = 0x10011018;
inline constexpr NetErrorCode kNoMoreIds = 0x10011019;

// The text of one of the codes above; empty for any other code.
std::string OnionErrorText(NetErrorCode code);

// Adds OnionErrorText to NetErrorText's providers (once per process). The
// onion service object calls it when it starts; main thread.
void RegisterOnionErrorTexts();

}  // namespace bh::onionerr
