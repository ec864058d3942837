#pragma once
// Reading what dynamic-DNS services answer: the body of an address check,
// the first line of an update reply, the retry wait after failures, and the
// form in which an update URL may appear in the log.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/address/PackedAddress.h"
#include "services/ddns/DdnsSettings.h"

namespace bh {

// The public address of the family that a check reply's body names, or
// empty when it names none.
PackedAddress ParseCheckReply(std::string_view body, DdnsFamily family);

struct DdnsUpdateOutcome {
  std::string error;  // empty: success
  bool hard = false;  // a failure that retrying soon will not mend
};

// Classifies an update reply by its status and the first word of its
// first line, as the common dynamic-DNS protocols answer.
DdnsUpdateOutcome ClassifyUpdateReply(uint32_t status, std::string_view body);

// Seconds to wait after `failures` consecutive failures.
uint32_t DdnsRetryWait(uint32_t failures);

// An update URL as it may appear in the log: update URLs carry account
// names, passwords and tokens in their user part, path and query, so only
// the scheme, host and port are shown.
std::string LogSafeUrl(std::string_view url);

}  // namespace bh
