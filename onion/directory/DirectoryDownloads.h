#pragma once
// The download list ("Updates", class key `directory_downloads`): while
// running it ticks every 2 s, removes downloads finished more than a minute
// ago and decides whether to start a certificate, a consensus and
// microdescriptor downloads, and from an authority or a relay. Main thread.
#include <cstdint>
#include <set>
#include <string>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "onion/directory/DirectoryJob.h"

namespace bh {

class DirectoryDownloads : public ContainerObjectBase {
 public:
  static constexpr uint64_t kTickNs = 2'000'000'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  void Tick();

 protected:
  DirectoryDownloads() = default;
  ~DirectoryDownloads() override = default;

 private:
  IObj* Directory();
  void Prune(uint32_t ms);
  void DecideCertificates();
  void DecideConsensus();
  void DecideMicrodescriptors();
  void StartDownload(uint32_t type, PropertyMap properties);
  uint32_t CountRunning(uint32_t type, bool weighDownloading = false);
  void DestroyChildren();

  JobCancel tick_;
  std::set<std::string> mdSources_;
  uint32_t mdSourcesEmptiedMs_ = 0;
};

}  // namespace bh
