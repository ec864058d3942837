// OnionDirectory: reading and adopting a consensus.
#include <utility>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "onion/OnionUsage.h"
#include "onion/OnionErrors.h"
#include "onion/OnionTestNetwork.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/directory/PropIndex.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {

constexpr uint32_t kAuthoritiesType = BH_ID("directory_authorities");
constexpr uint32_t kPurgeKey = BH_ID("purge");
constexpr uint64_t kHeldFutureLimit = 86'400;
constexpr uint64_t kOldConsensusSpan = 21'600;

uint64_t Number64(const Value& value) { return value.IsInteger() ? value.ToUInt64Or(0) : 0; }

// The authorities whose certificate is still valid, by identity digest.
std::vector<SigningAuthority> CurrentAuthorities(IObj* directory, size_t& listed) {
  std::vector<SigningAuthority> out;
  listed = 0;
  IChildList* list = CastTo<IChildList>(FindChildByValue(CastTo<IChildList>(directory), Value(kAuthoritiesType),
                                                         Value(dirkey::kType)));
  if (list == nullptr) return out;
  const uint64_t now = UnixTimeNow();
  for (const auto& child : list->Data()) {
    IProp* authority = CastTo<IProp>(child.Get());
    if (authority == nullptr) continue;
    ++listed;
    SigningAuthority entry;
    entry.idhash = authority->Get(Value(dirkey::kIdHash)).CopyString();
    // A signing key whose certificate has expired no longer speaks for
    // its authority.
    if (Number64(authority->Get(Value(authkey::kCertExpTime))) > now) {
      entry.signingKeyDer = authority->Get(Value(authkey::kSigningPubKey)).CopyString();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

uint32_t OnionDirectory::ConsensusParser(std::string_view text) {
  OnionUsageScope usage(12);
  if (text.empty() || text.size() > kMaxConsensusSize) return onionerr::kBadConsensusSize;
  ConsensusFirstPass body = ReadConsensusBody(text);

  size_t listed = 0;
  const std::vector<SigningAuthority> authorities = CurrentAuthorities(Identity(), listed);
  const ConsensusSignatures signatures =
      CheckConsensusSignatures(text, body.footer, [&](std::string_view idhash) -> const SigningAuthority* {
        for (const SigningAuthority& a : authorities) {
          if (a.idhash == idhash) return &a;
        }
        return nullptr;
      });
  // A majority of the listed authorities must have signed: fewer lets a
  // minority of authorities (or one stolen signing key) speak for all.
  if (listed == 0 || signatures.good < listed / 2 + 1) return onionerr::kNoConsensusSignature;

  const uint64_t now = UnixTimeNow();
  // A signed document stays signed forever; only its validity period keeps
  // an old one from being replayed.
  if (Number64(body.header.GetById(consensuskey::kValidUntil)) <= now) return onionerr::kOldConsensus;

  const uint64_t fresh = Number64(body.header.GetById(consensuskey::kValidAfter));
  uint64_t held = Number64(Get(Value(consensuskey::kValidAfter)));
  if (held > now + kHeldFutureLimit) held = 0;
  if (held != 0 && fresh <= held) {
    if (fresh + kOldConsensusSpan <= held) return onionerr::kOldConsensus;
    ShiftUpdateTimes();
    return 0;
  }

  for (uint32_t key : consensuskey::kHeaderKeys) Set(Value(key), Value());
  for (const auto& [key, value] : body.header) Set(key, value);
  AdoptRelays(body.records);
  ShiftUpdateTimes();
  const uint64_t freshUntil = Number64(body.header.GetById(consensuskey::kFreshUntil));
  SetTimePeriod(fresh, freshUntil > fresh ? freshUntil - fresh : 0);
  Set(Value(BH_ID("consensus")), Value(std::string(text)));
  Set(Value(BH_ID("consensus_hash")), Value(Sha3_256(text.substr(0, signatures.signedLength))));
  return 0;
}

void OnionDirectory::AdoptRelays(std::vector<PropertyMap>& records) {
  IObj* table = RelayTable();
  IChildList* rows = CastTo<IChildList>(table);
  IPropIndex* index = CastTo<IPropIndex>(table);
  IFactory* factory = ServiceRegistry::GetFactory(service::kTor);
  if (rows == nullptr || index == nullptr || factory == nullptr) return;
  const ObjectList current = rows->Data();
  for (const auto& row : current) {
    if (IProp* properties = CastTo<IProp>(row.Get())) properties->Set(Value(kPurgeKey), Value(int32_t{1}));
  }
  const ConstructionStack stack{InterfacePtr<IObj>(table)};
  for (PropertyMap& record : records) {
    const ObjectList same = index->FindAll(record.GetById(dirkey::kMdHash), dirkey::kMdHash);
    if (!same.empty() && same.back()) {
      IProp* row = CastTo<IProp>(same.back().Get());
      row->Set(Value(kPurgeKey), Value());
      for (const auto& [key, value] : record) row->Set(key, value);
      continue;
    }
    record.SetById(dirkey::kType, Value(dirkey::kEntry));
    CreateObject(*factory, std::move(record), stack);
  }
  // Rows still marked belong to relays the new document no longer lists.
  for (uint32_t i = 0; i < static_cast<uint32_t>(rows->Count());) {
    InterfacePtr<IObj> row(rows->Data()[i]);
    IProp* properties = CastTo<IProp>(row.Get());
    if (properties == nullptr || !properties->Get(Value(kPurgeKey)).IsTrue()) {
      ++i;
      continue;
    }
    rows->RemoveRange(i, 1);
    if (ISetup* setup = CastTo<ISetup>(row.Get())) setup->Destroy(PropertyMap());
  }
}

void OnionDirectory::SetTimePeriod(uint64_t validAfter, uint64_t votingSeconds) {
  // A test network's periods follow its own short schedule, as tor's do
  // there: neither the period parameter nor its bounds apply.
  const uint32_t length = OnionTestNetwork() && votingSeconds != 0
                              ? TestNetworkPeriodMinutes(votingSeconds)
                              : TimePeriodLength(Get(Value(consensuskey::kHsDirInterval)));
  const TimePeriodInfo info = ComputeTimePeriod(validAfter, length, votingSeconds);
  Set(Value(BH_ID("time_period_length")), Value(length));
  // Periods start twelve voting intervals after their multiple of the
  // length, as every relay and client counts them.
  Set(Value(BH_ID("time_period_offset")),
      Value(static_cast<unsigned long long>(12 * (votingSeconds != 0 ? votingSeconds : kDefaultVotingSeconds))));
  Set(Value(BH_ID("time_period")), Value(info.number));
  Set(Value(BH_ID("new_srv_count")), Value(info.newSrvCount));
  const Value srv = Get(Value(info.newSrvCount == 0 ? consensuskey::kSrvCurrent : consensuskey::kSrvPrevious));
  Set(Value(BH_ID("time_period_srv")), Value(SharedRandomOrFallback(srv.GetString(), length, info.number)));
}

}  // namespace bh
