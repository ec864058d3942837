#include "net/http/CompressionTableWatch.h"

#include <utility>

#include "core/app/Application.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/IObsProp.h"
#include "core/object/IProp.h"
#include "core/time/Clock.h"
#include "net/http/HttpServerSettings.h"
#include "net/settings/NetworkSettings.h"

namespace bh {

namespace {

// Every setting the table is built from; a change of any of them is worth a
// rebuild.
constexpr uint32_t kWatchedSettings[] = {
    HashName("httpserver_compression"),
    HashName("httpserver_compression_br"),
    HashName("httpserver_compression_gzip"),
    HashName("httpserver_compression_deflate"),
    HashName("httpserver_compression_br_level"),
    HashName("httpserver_compression_gzip_level"),
    HashName("httpserver_compression_deflate_level"),
    HashName("httpserver_compression_br_mimetypes"),
    HashName("httpserver_compression_gzip_mimetypes"),
    HashName("httpserver_compression_deflate_mimetypes"),
};

// A process-wide listener: it lives for the whole run, so it counts no
// references, and it removes itself from the store before the store goes.
class CompressionWatch final : public IPropObs {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  void Start(Application& app) {
    Stop();
    app_ = &app;
    LoadCompressionSettings();
    store_ = InterfacePtr<IKeyObs>(GetNetworkSettingsStore());
    if (store_) {
      for (uint32_t id : kWatchedSettings) store_->AddKeyListener(Value(id), this);
    }
    SchedulePeriodic();
  }

  void Stop() {
    if (store_) {
      for (uint32_t id : kWatchedSettings) store_->RemoveKeyListener(Value(id), this);
      store_ = nullptr;
    }
    Disarm(delayed_);
    Disarm(periodic_);
    app_ = nullptr;
  }

  void OnPropertyChanged(const ObjRef<IObj>&, const Value&, const Value&, const Value&) override {
    // Reports that arrive while a rebuild is pending are covered by it.
    if (!app_ || delayed_) return;
    delayed_ = app_->ScheduleAt(DueIn(kCompressionRebuildDelayMs), [this] {
      delayed_ = nullptr;
      LoadCompressionSettings();
    });
  }

 private:
  static uint64_t DueIn(uint64_t milliseconds) { return MonotonicNanoseconds() + milliseconds * 1'000'000ull; }
  static void Disarm(Application::TimedTaskCancel& cancel) {
    if (Application::TimedTaskCancel pending = std::exchange(cancel, nullptr)) pending();
  }

  void SchedulePeriodic() {
    periodic_ = app_->ScheduleAt(DueIn(kCompressionRebuildPeriodMs), [this] {
      periodic_ = nullptr;
      LoadCompressionSettings();
      if (app_) SchedulePeriodic();
    });
  }

  Application* app_ = nullptr;
  InterfacePtr<IKeyObs> store_;
  Application::TimedTaskCancel delayed_;
  Application::TimedTaskCancel periodic_;
};

// Never destroyed: a store it still holds at exit would otherwise be
// released during static destruction, after what it relies on is gone.
CompressionWatch& TheWatch() {
  static CompressionWatch* const watch = new CompressionWatch;
  return *watch;
}

}  // namespace

void StartCompressionTableWatch(Application& app) { TheWatch().Start(app); }

void StopCompressionTableWatch() { TheWatch().Stop(); }

}  // namespace bh
