#pragma once
// Site creation on the process's real main loop, in a temporary
// configuration folder, with a manual clock that jumps to each pause's end,
// and a built-in file table of the test's own.
#include <crypt.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "files/resources/EmbeddedResources.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "tests/platform/PlatformTestSupport.h"
#include "web/site/create/SiteCreation.h"

namespace bh::test {

// A site list object that counts its messages.
class SiteListCounter : public ObjectImpl<PropertyObjectBase> {
 public:
  Value Handle(const Value& message, const Value&) override {
    received.push_back(message.AsUInt32());
    return Value();
  }
  std::vector<uint32_t> received;
};

// Registers a table of built-in files for the life of the object.
class ScopedBuiltInFiles {
 public:
  explicit ScopedBuiltInFiles(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
      paths_.push_back(path);
      blobs_.push_back(PackEmbeddedBlob(content, HashName(path)));
    }
    for (size_t i = 0; i < paths_.size(); ++i) {
      table_.push_back({HashName(paths_[i]), paths_[i].c_str(), reinterpret_cast<const unsigned char*>(blobs_[i].data()),
                        static_cast<uint32_t>(blobs_[i].size())});
    }
    std::sort(table_.begin(), table_.end(), [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.id < b.id; });
    RegisterEmbeddedFiles(table_);
  }
  // The program's own table comes back for the tests that follow.
  ~ScopedBuiltInFiles() { RegisterEmbeddedFiles(earlier_); }

 private:
  std::span<const EmbeddedFile> earlier_ = RegisteredEmbeddedFiles();
  std::vector<std::string> paths_;
  std::vector<std::string> blobs_;
  std::vector<EmbeddedFile> table_;
};

class SiteCreationFixture : public ProcessLoopTest {
 protected:
  SiteCreationFixture() {
    SetFileReadCaching(false);
    app = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetAppObject(app.Get());
    SetConfig(folder.Path({"config"}));
    sitesService = new RefCounted<SiteListCounter>();
    sitesRef = InterfacePtr<IObj>(sitesService->Identity());
    SetSitesService(sitesRef.Get());
    siteList = new RefCounted<SiteListCounter>();
    siteListRef = InterfacePtr<IObj>(siteList->Identity());
    SetSiteListService(siteListRef.Get());
  }
  ~SiteCreationFixture() override {
    SetSitesService(nullptr);
    SetSiteListService(nullptr);
    sitesRef = nullptr;
    siteListRef = nullptr;
    SetAppObject(nullptr);
    if (app) DestroyObject(app.Get());
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
  }
  void SetConfig(const ComponentPath& path) {
    CastTo<IProp>(app.Get())->Set(Value(HashName("config_path")), Value(StringList(path.begin(), path.end())));
  }

  // Runs a creation to its end; the progress lines land in `lines`.
  std::string Create(std::vector<std::string>& request, int32_t kind) {
    lines.clear();
    std::string result;
    bool ended = false;
    ClockTicker ticker(*clock, nullptr);
    RunLoop([&] {
      ticker.Start();
      cancel = StartSiteCreation(
          request, kind, [&](const std::string& line) { lines.push_back(line); },
          [&](const std::string& text) {
            EXPECT_FALSE(ended) << "finished twice";
            ended = true;
            result = text;
            Quit();
          });
      EXPECT_TRUE(lines.empty()) << "progress before the start returned";
    });
    ticker.Stop();
    EXPECT_TRUE(ended);
    return result;
  }

  // The temporary folders left in the configuration folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Text("config"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("0_create_site_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  ScopedManualClock clock;
  TempFolder folder;
  InterfacePtr<IObj> app;
  SiteListCounter* sitesService = nullptr;
  InterfacePtr<IObj> sitesRef;
  SiteListCounter* siteList = nullptr;
  InterfacePtr<IObj> siteListRef;
  std::vector<std::string> lines;
  CancelCallable cancel;
};

inline std::vector<std::string> WizardRequest(const std::string& host) {
  return {host, "", "", "My Site", "Motto", "Ann Lee", "secret pass", ""};
}

}  // namespace bh::test
