#pragma once
// One consensus download from a directory port (class key
// `directory_download_consensus`), a child of the download list. It asks
// for a diff against the held consensus where it can, rebuilds the full
// document from a diff, and hands the document (or 304 for an unchanged
// one) to the directory as `got_consensus`. It ends with `running` 0 and
// `complete` 1, or with `running` absent and `error` set. `downloading`
// shows whether bytes keep arriving. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

class DirectoryDownloadConsensus : public ContainerObjectBase {
 public:
  static constexpr uint64_t kConnectDelayNs = 100'000'000;
  static constexpr uint64_t kConnectTimeoutNs = 20'000'000'000;
  static constexpr uint64_t kActivityPeriodNs = 500'000'000;
  static constexpr uint32_t kConnectTimedOut = 10060;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  DirectoryDownloadConsensus() = default;
  ~DirectoryDownloadConsensus() override = default;

 private:
  IObj* Directory();
  uint64_t NextOrder();
  void Connect();
  void OnReply(std::string body, uint32_t code);
  void Deliver(const Value& document);
  void Fail(uint32_t code);
  void Activity();
  void Stop();

  std::function<void()> step_;
  std::function<void()> activity_;
  std::function<void()> connectTimeout_;
  std::string hashSent_;
  uint32_t received_ = 0;
  uint32_t checkpoint_ = 0;
  uint32_t quietPeriods_ = 0;
};

}  // namespace bh
