#include "onion/client/OnionAddress.h"

#include "base/text/BaseEncoding.h"
#include "crypto/Digest.h"

namespace bh {

namespace {
constexpr char kAddrOnionVersion = 3;
constexpr size_t kAddrRecordSize = 35;
constexpr size_t kAddrKeySize = 32;
}  // namespace

std::string OnionChecksum(std::string_view publicKey) {
  std::string input = ".onion checksum";
  input.append(publicKey);
  input.push_back(kAddrOnionVersion);
  return Sha3_256(input).substr(0, 2);
}

std::string OnionLabelFromKey(std::string_view publicKey) {
  std::string record(publicKey);
  record += OnionChecksum(publicKey);
  record.push_back(kAddrOnionVersion);
  return Base32Encode(record);
}

std::string ParseOnionHost(std::string_view hostName) {
  const std::string_view suffix(kOnionSuffix);
  if (hostName.size() < suffix.size() || hostName.substr(hostName.size() - suffix.size()) != suffix) return {};
  const std::string record = Base32Decode(hostName.substr(0, hostName.size() - suffix.size()));
  if (record.size() != kAddrRecordSize || record[kAddrRecordSize - 1] != kAddrOnionVersion) return {};
  std::string key = record.substr(0, kAddrKeySize);
  if (OnionChecksum(key) != record.substr(kAddrKeySize, 2)) return {};
  return key;
}

}  // namespace bh
