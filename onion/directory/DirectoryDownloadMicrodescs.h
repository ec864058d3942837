#pragma once
// Microdescriptor downloads from one directory port (class key
// `directory_download_md`), a child of the download list: batches of up to
// 500 relays whose microdescriptor is due, each a request of its own; what
// arrives is matched by its SHA-256 digest and stored on the relay row,
// what is missing backs its relay off. Ends when too few relays stay due
// or a reply brings too little. Main thread only.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

class DirectoryDownloadMicrodescs : public ContainerObjectBase {
 public:
  static constexpr size_t kBatchMax = 500;
  static constexpr size_t kBatchMin = 5;
  static constexpr uint32_t kStandbyLimitMs = 60'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // The back-off of a relay whose microdescriptor was asked for and not
  // returned, after `failures` earlier failures; `random` spreads retries.
  static uint64_t BackOffSeconds(uint32_t failures, uint32_t random);

 protected:
  DirectoryDownloadMicrodescs() = default;
  ~DirectoryDownloadMicrodescs() override = default;

 private:
  IObj* RelayTable();
  uint64_t NextOrder();
  void NextBatch();
  void Connect();
  void Deliver(std::string_view body);
  void StoreMicrodescriptor(IObj* table, std::string_view text);
  void Fail(uint32_t code);

  std::function<void()> step_;
  std::set<std::string> wanted_;
  uint32_t shortSince_ = 0;
  uint32_t state_ = 0;
};

}  // namespace bh
