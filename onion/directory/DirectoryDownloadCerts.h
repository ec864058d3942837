#pragma once
// One download of the authority certificate bundle from a directory port
// (class key `directory_download_certs`), a child of the download list.
// Setting `running` starts it; it ends with `running` 0 (completed),
// absent with `error` (failed) or unsigned 0 (destroyed). The bundle goes to
// the directory (the list's owner) as `got_certs`. Main thread only.
#include <functional>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

class DirectoryDownloadCerts : public ContainerObjectBase {
 public:
  static constexpr uint64_t kConnectDelayNs = 100'000'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  DirectoryDownloadCerts() = default;
  ~DirectoryDownloadCerts() override = default;

 private:
  void Connect();
  void Deliver(std::string body);
  void Fail(uint32_t code);
  uint64_t NextOrder();
  void CancelStep();

  // The armed connect timer, then the running request.
  std::function<void()> step_;
};

}  // namespace bh
