// OnionDirectory: blinded keys and the onion-service directories of a
// service, from the adopted consensus's time-period values.
#include "core/object/IProp.h"
#include "onion/OnionUsage.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/HsDirRing.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/directory/TimePeriod.h"

namespace bh {

namespace {

constexpr uint32_t kDefaultReplicas = 2;
constexpr uint32_t kDefaultFetchSpread = 3;
constexpr uint32_t kDefaultStoreSpread = 4;

uint64_t Number64(const Value& value) { return value.IsInteger() ? value.ToUInt64Or(0) : 0; }

}  // namespace

std::vector<std::string> OnionDirectory::GetBlindedKeyPairs(const std::string& publicKey,
                                                            const std::string& privateKey) {
  OnionUsageScope usage(14);
  uint64_t period = Number64(Get(Value(BH_ID("time_period"))));
  if (Number64(Get(Value(BH_ID("new_srv_count")))) != 0) ++period;
  const uint64_t length = Number64(Get(Value(BH_ID("time_period_length"))));
  BlindedKeyPair now = BlindKeyPair(publicKey, privateKey, period, length);
  BlindedKeyPair before = BlindKeyPair(publicKey, privateKey, period - 1, length);
  return {std::move(now.publicKey), std::move(now.privateKey), std::move(before.publicKey),
          std::move(before.privateKey)};
}

JobCancel OnionDirectory::RequestUploadHsDirs(const std::string& publicKey, const std::string& privateKey,
                                              ReadinessCallback status, HsDirUploadCallback result) {
  InterfacePtr<IObj> self(Identity());
  return StartDirectoryJob(kRequestPeriodNs, [self, this, publicKey, privateKey, status = std::move(status),
                                              result = std::move(result)](const JobCancel& cancel) {
    OnionUsageScope usage(14);
    const uint32_t level = GetReadiness();
    if (level < 100) {
      if (status) status(level);
      return;
    }
    uint64_t period = Number64(Get(Value(BH_ID("time_period"))));
    if (Number64(Get(Value(BH_ID("new_srv_count")))) != 0) ++period;
    const uint64_t length = Number64(Get(Value(BH_ID("time_period_length"))));
    const uint32_t replicas = HsDirCount(Get(Value(consensuskey::kHsDirNReplicas)), kDefaultReplicas);
    const uint32_t spread = HsDirCount(Get(Value(consensuskey::kHsDirSpreadStore)), kDefaultStoreSpread);
    ValueList periods;
    const std::pair<uint64_t, uint32_t> passes[] = {{period, consensuskey::kSrvCurrent},
                                                    {period - 1, consensuskey::kSrvPrevious}};
    for (const auto& [tp, srvKey] : passes) {
      const BlindedKeyPair keys = BlindKeyPair(publicKey, privateKey, tp, length);
      const std::string srv = SharedRandomOrFallback(Get(Value(srvKey)).GetString(), length, tp);
      PropertyMap entry;
      entry.SetById(BH_ID("blind_pubkey"), Value(keys.publicKey));
      entry.SetById(BH_ID("blind_privkey"), Value(keys.privateKey));
      entry.SetById(BH_ID("replicas"), Value(HsDirRing(Identity(), keys.publicKey, tp, length, srv, replicas, spread)));
      entry.SetById(BH_ID("time_period"), Value(static_cast<unsigned long long>(tp)));
      entry.SetById(BH_ID("period_length"), Value(static_cast<unsigned long long>(length)));
      entry.SetById(BH_ID("period_offset"), Get(Value(BH_ID("time_period_offset"))));
      periods.emplace_back(std::move(entry));
    }
    cancel();
    if (result) result(Value(std::move(periods)), Value());
  });
}

JobCancel OnionDirectory::RequestFetchHsDirs(const std::string& publicKey, ReadinessCallback status,
                                             HsDirFetchCallback result) {
  InterfacePtr<IObj> self(Identity());
  return StartDirectoryJob(kRequestPeriodNs, [self, this, publicKey, status = std::move(status),
                                              result = std::move(result)](const JobCancel& cancel) {
    OnionUsageScope usage(14);
    const uint32_t level = GetReadiness();
    if (level < 100) {
      if (status) status(level);
      return;
    }
    const uint64_t period = Number64(Get(Value(BH_ID("time_period"))));
    const uint64_t length = Number64(Get(Value(BH_ID("time_period_length"))));
    const std::string blinded = BlindPublicKey(publicKey, period, length);
    const uint32_t replicas = HsDirCount(Get(Value(consensuskey::kHsDirNReplicas)), kDefaultReplicas);
    const uint32_t spread = HsDirCount(Get(Value(consensuskey::kHsDirSpreadFetch)), kDefaultFetchSpread);
    const std::string srv = SharedRandomOrFallback(Get(Value(BH_ID("time_period_srv"))).GetString(), length, period);
    Value lists(HsDirRing(Identity(), blinded, period, length, srv, replicas, spread));
    cancel();
    if (result) result(lists, blinded, Value());
  });
}

}  // namespace bh
