#include "app/settings/SettingsStore.h"

#include <dirent.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/AppSettingDefinitions.h"
#include "base/settings/AppSettings.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "tests/files/system/AppLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/site/library/LibraryService.h"

namespace bh {
namespace {

using test::AppLoop;

constexpr uint64_t kSecond = 1'000'000'000ull;
const Value kRunning(Application::kStateRunning);
const Value kQuitting(Application::kStateQuitting);

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

InterfacePtr<IObj> MakeChild(IObj* owner, uint32_t name) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kContainerObjectType));
  properties.Set(Value(HashName("name")), Value(name));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(owner));
  return CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), stack);
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFolderOverrides();
    SetAppFolderOverride(folder.Path({"store"}));
    SetDesktopFolderOverride(folder.Path({"Desktop"}));
    CreateSettingsObjects();
    DefineAppSettings();
    EnsureStoreObjects();
    SetSitesViewChanged(false);
    store = new RefCounted<SettingsStore>();
    holder = InterfacePtr<IObj>(store->Identity());
    // The application object is a child of nothing; the background writer
    // walks only objects with owners, so tests hang it under the root.
    ConstructionStack stack;
    stack.push_back(InterfacePtr<IObj>(GetRootObject().Get()));
    store->Setup(PropertyMap(), stack);
    store->SetLogSink([this](uint32_t, const std::string& text) { log.push_back(text); });
    store->SetRandomSource([] { return 0u; });
    tor = MakeChild(store->Identity(), kTorName);
  }
  void TearDown() override {
    DestroyObject(holder.Get());
    ClearFolderOverrides();
    SetSitesViewChanged(false);
  }

  SettingsStore::LoadAttempt SettingsAttempt(std::function<void(bool)> done) {
    SettingsStore::LoadAttempt attempt;
    attempt.factory = ServiceRegistry::GetFactory(service::kRoot);
    attempt.targets.push_back(InterfacePtr<IObj>(CastTo<IObj>(GetAppSettingsObject())));
    attempt.owner = InterfacePtr<IObj>(GetRootObject().Get());
    attempt.name = "settings";
    attempt.done = std::move(done);
    return attempt;
  }

  // Posts the load and runs the loop until its done has run.
  std::optional<bool> RunLoad() {
    std::optional<bool> loaded;
    store->PostLoad(SettingsAttempt([&](bool ok) {
      loaded = ok;
      AppLoop::Stop();
    }));
    AppLoop().Run();
    return loaded;
  }

  void SetStatus(const Value& status) { store->Set(Value(ids::kLoadStatus), status); }

  test::ScopedManualClock clock;
  test::TempFolder folder;
  SettingsStore* store = nullptr;
  InterfacePtr<IObj> holder;
  InterfacePtr<IObj> tor;
  std::vector<std::string> log;
};

TEST_F(SettingsStoreTest, LoadFallsBackToTheLastGoodCopyOrStartsFresh) {
  StoreSetting(app_setting::kMainLogLines, Value(300));
  ObjectList tops;
  ASSERT_TRUE(store->FindTopObjects(0, tops));
  store->WriteStore(tops, "settings", nullptr);
  const std::string good = folder.Read("store/settings.dat");
  std::string damaged = good;
  damaged[40] ^= 0x10;
  const std::string desktop = folder.Text("Desktop");

  struct Case {
    const char* what;
    std::string store;      // empty: no store file
    std::string lastGood;   // empty: no last-good copy
    bool loaded;
    std::vector<std::string> logged;
    size_t copiesAside;
  } cases[] = {
      {"good store", good, "", true, {"Loading configuration file: " + folder.Text("store/settings.dat")}, 0},
      {"damaged store, good copy", damaged, good, true,
       {"Error loading config file: File data is corrupt (5d)", "Using the last copy of configuration file settings",
        "Loading configuration file: " + folder.Text("store/settings.lastloadok.dat")},
       1},
      {"damaged store, no copy", damaged, "", false, {"could not be read, starting fresh"}, 1},
      {"both damaged", damaged, damaged, false, {"Using the last copy", "starting fresh"}, 1},
      {"no store", "", "", false, {"Configuration file not found, starting fresh"}, 0},
  };
  for (const Case& c : cases) {
    std::remove(folder.Text("store/settings.dat").c_str());
    std::remove(folder.Text("store/settings.lastloadok.dat").c_str());
    for (const std::string& name : FilesIn(desktop)) std::remove((desktop + "/" + name).c_str());
    if (!c.store.empty()) folder.Write("store/settings.dat", c.store);
    if (!c.lastGood.empty()) folder.Write("store/settings.lastloadok.dat", c.lastGood);
    StoreSetting(app_setting::kMainLogLines, Value());
    log.clear();
    EXPECT_EQ(RunLoad(), c.loaded) << c.what;
    for (const std::string& line : c.logged) EXPECT_TRUE(Contains(log, line)) << c.what << ": " << line;
    EXPECT_EQ(GetSetting(app_setting::kMainLogLines), Value(c.loaded ? 300 : 1000)) << c.what;
    const std::vector<std::string> aside = FilesIn(desktop);
    ASSERT_EQ(aside.size(), c.copiesAside) << c.what;
    if (!aside.empty()) {
      EXPECT_EQ(aside[0].rfind("settings.corrupt.", 0), 0u) << aside[0];
      EXPECT_EQ(folder.Read("Desktop/" + aside[0]), damaged) << c.what;
    }
    // The last-good copy is the store after a good load of the store itself,
    // and is never rewritten by a load of itself.
    if (c.store == good || c.lastGood == good) {
      EXPECT_EQ(folder.Read("store/settings.lastloadok.dat"), good) << c.what;
    }
  }
  EXPECT_EQ(store->SettingsExitCode(), 0);
}

TEST_F(SettingsStoreTest, StorageFolderIsBelowTheConfigurationFolder) {
  ClearFolderOverrides();
  store->Set(Value(ids::kConfigPath), Value(StringList(folder.Path({"srv", "config"}))));
  SetStatus(Value("Locking..."));
  EXPECT_EQ(GetAppFolderPath(), folder.Path({"srv", "config", "0_storage", "config"}));
  EXPECT_EQ(GetDesktopFolderPath(), GetAppFolderPath());
  EXPECT_EQ(GetDocumentsFolder(), GetAppFolderPath());
  EXPECT_EQ(store->Get(Value(kPortableKey)), Value(1));
  SetStatus(kRunning);
  EXPECT_EQ(GetAppSettingsObject()->Get(Value(kStorageFolderSettingKey)),
            Value(StringList(folder.Path({"srv", "config", "0_storage", "config"}))));
  SetStatus(kQuitting);
  EXPECT_TRUE(folder.Exists("srv/config/0_storage/config/settings.dat"));

  // A "config_path" that is not a list of strings gives the two components.
  InterfacePtr<IObj> other = MakeChild(GetRootObject().Get(), HashName("other"));
  CastTo<IProp>(other.Get())->Set(Value(ids::kConfigPath), Value(7));
  // The two components alone, taken in the current folder.
  const ComponentPath alone = StorageConfigPath(*CastTo<IProp>(other.Get()));
  ASSERT_GE(alone.size(), 2u);
  EXPECT_EQ(ComponentPath(alone.end() - 2, alone.end()), (ComponentPath{"0_storage", "config"}));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(ComponentPath(alone.begin(), alone.end() - 2), SplitPath(cwd));
  DestroyObject(other.Get());
}

TEST_F(SettingsStoreTest, ShutdownSaveWritesEveryStoreOnceAndFailuresReachTheExitCode) {
  StoreSetting(app_setting::kMainLogLines, Value(4000));
  SetStatus(kRunning);
  SetStatus(Value("Loading..."));
  SetStatus(kQuitting);  // not from "running": nothing
  EXPECT_TRUE(FilesIn(folder.Text("store")).empty());
  SetStatus(kRunning);
  SetStatus(kQuitting);
  EXPECT_EQ(FilesIn(folder.Text("store")),
            (std::vector<std::string>{"colors.dat", "settings.dat", "tor.dat", "widget_settings.dat"}));
  for (const std::string& name : FilesIn(folder.Text("store"))) {
    struct stat st{};
    stat(folder.Text("store/" + name).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // The stored setting comes back.
  StoreSetting(app_setting::kMainLogLines, Value());
  ASSERT_EQ(RunLoad(), true);
  EXPECT_EQ(GetSetting(app_setting::kMainLogLines), Value(4000));

  // With the sites view changed (a library node raises the flag when a
  // saved property changes), its store follows, and the flag clears.
  InterfacePtr<IObj> library = MakeChild(store->Identity(), kLibraryName);
  LibraryChangedFlag = 1;
  EXPECT_TRUE(GetSitesViewChanged());
  SetStatus(kRunning);
  SetStatus(Value(Application::kStateTerminating));
  EXPECT_TRUE(folder.Exists("store/sites_view.dat"));
  EXPECT_FALSE(GetSitesViewChanged());
  EXPECT_EQ(LibraryChangedFlag, 0);
  EXPECT_EQ(store->SettingsExitCode(), 0);

  // A store that cannot be written at the end of the run: logged, and the
  // run's exit code says so.
  folder.Write("blocked", "a file where the folder should be");
  SetAppFolderOverride(folder.Path({"blocked", "store"}));
  SetStatus(kRunning);
  log.clear();
  SetStatus(kQuitting);
  EXPECT_TRUE(Contains(log, "Error saving configuration file settings : ")) << (log.empty() ? "" : log[0]);
  EXPECT_EQ(store->SettingsExitCode(), kExitSettingsSaveFailed);
}

TEST_F(SettingsStoreTest, SaveStoreNowRules) {
  EXPECT_FALSE(store->SaveStoreNow(5, [](bool) { ADD_FAILURE() << "done of index 5"; }));
  std::optional<bool> done;
  EXPECT_FALSE(store->SaveStoreNow(4, [&](bool ok) {
    done = ok;
    AppLoop::Stop();
  }));
  EXPECT_FALSE(done);
  EXPECT_EQ(store->PendingWorkCount(), 1u);
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(kSecond); });
  AppLoop().Run();
  EXPECT_EQ(done, false);
  EXPECT_EQ(store->PendingWorkCount(), 0u);
  EXPECT_FALSE(folder.Exists("store/sites_view.dat"));

  // Pending work is cancelled, not run, when the object goes.
  store->SaveStoreNow(4, [](bool) { ADD_FAILURE() << "cancelled work ran"; });
  store->PostLoad(SettingsAttempt([](bool) { ADD_FAILURE() << "cancelled load ran"; }));
  EXPECT_EQ(store->PendingWorkCount(), 2u);
  DestroyObject(holder.Get());
  EXPECT_EQ(store->PendingWorkCount(), 0u);
  PostTask(GetApplication().GetNormalQueue(), [&] {
    clock->Advance(2 * kSecond);
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  });
  AppLoop().Run();
}

TEST_F(SettingsStoreTest, BackgroundSavesRotateThroughTheStores) {
  InterfacePtr<IObj> library = MakeChild(store->Identity(), kLibraryName);
  StoreSetting(app_setting::kMainLogLines, Value(555));
  std::vector<std::string> saved;
  store->SetSaveObserver([&](const std::string& name, const std::string& error) {
    EXPECT_EQ(error, "") << name;
    saved.push_back(name);
    if (saved.size() == 2) SetSitesViewChanged(true);
    if (saved.size() == 6) {
      AppLoop::Stop();
      return;
    }
    // The next save is due 180 seconds on (the random part is 0 here).
    PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  });
  SetStatus(kRunning);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 1u);
  // A second arming replaces the first.
  store->ScheduleSave(false);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 1u);
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  AppLoop().Run();
  EXPECT_EQ(saved, (std::vector<std::string>{"settings", "colors", "widget_settings", "tor", "sites_view",
                                             "settings"}));
  EXPECT_FALSE(GetSitesViewChanged());
  // What the background writer wrote loads like what the synchronous one
  // writes.
  StoreSetting(app_setting::kMainLogLines, Value(123));
  EXPECT_EQ(RunLoad(), true);
  EXPECT_EQ(GetSetting(app_setting::kMainLogLines), Value(555));
  EXPECT_FALSE(folder.Exists("store/settings.dat.tmp"));
  EXPECT_FALSE(folder.Exists("store/settings.dat.bgsave.tmp"));
}

TEST_F(SettingsStoreTest, AFailedBackgroundSaveSkipsTheStoreWhileRunningAndStopsOtherwise) {
  folder.Write("blocked", "a file where the folder should be");
  SetAppFolderOverride(folder.Path({"blocked", "store"}));
  std::vector<std::string> errors;
  store->SetSaveObserver([&](const std::string& name, const std::string& error) {
    errors.push_back(name + ": " + error);
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  });
  SetStatus(kRunning);
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  AppLoop().Run();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("settings: "), std::string::npos);
  EXPECT_GT(errors[0].size(), std::string("settings: ").size());
  EXPECT_TRUE(Contains(log, "Error saving configuration file settings : "));
  // Running: the store waits for its next turn, and the next one is armed.
  EXPECT_EQ(store->RotationIndex(), 1u);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 1u);

  // Not running: nothing further is scheduled.
  SetStatus(Value("Ending..."));
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  AppLoop().Run();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("colors: "), std::string::npos);
  EXPECT_EQ(store->RotationIndex(), 1u);
  EXPECT_EQ(GetApplication().TimedTaskCount(), 0u);
}

// The save-failure dialog: asked for once a second until it can be shown,
// then OK writes the same store again 2 seconds later and Cancel gives up.
TEST_F(SettingsStoreTest, AFailedSaveWhileRunningWaitsForTheDialogsAnswer) {
  folder.Write("blocked", "a file where the folder should be");
  SetAppFolderOverride(folder.Path({"blocked", "store"}));
  SetStatus(kRunning);
  store->ScheduleSave(false);
  int asks = 0;
  std::optional<SaveErrorDialogRequest> shown;
  store->SetSaveErrorDialog([&](const SaveErrorDialogRequest& request) {
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
    if (++asks == 1) return false;  // no window to show it on yet
    shown = request;
    return true;
  });
  // Each step goes a little past the due time: a deadline is taken from a
  // clock reading, which the manual clock moves on by a few nanoseconds.
  auto advance = [&](uint64_t milliseconds) {
    PostTask(GetApplication().GetNormalQueue(), [&, milliseconds] { clock->Advance(milliseconds * 1'000'000ull); });
    AppLoop().Run();
  };
  std::vector<bool> done;
  auto record = [&](bool ok) {
    done.push_back(ok);
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  };
  ObjectList tops;
  ASSERT_TRUE(store->FindTopObjects(0, tops));
  store->WriteStore(tops, "settings", record);
  EXPECT_TRUE(Contains(log, "Error saving configuration file settings : "));
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(store->PendingWorkCount(), 1u);
  advance(1010);
  advance(1010);
  ASSERT_EQ(asks, 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(store->PendingWorkCount(), 0u) << "the poll stops once the dialog is shown";
  EXPECT_EQ(shown->file, JoinPath(folder.Path({"blocked", "store", "settings.dat.tmp"})));
  EXPECT_FALSE(shown->error.empty());
  EXPECT_TRUE(done.empty());

  // OK once the cause is gone: the same store is written 2 seconds later.
  SetAppFolderOverride(folder.Path({"store"}));
  shown->retry();
  EXPECT_EQ(store->PendingWorkCount(), 1u);
  advance(2010);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_TRUE(folder.Exists("store/settings.dat"));

  // Cancel: done(false), nothing more.
  SetAppFolderOverride(folder.Path({"blocked", "store"}));
  shown.reset();
  store->WriteStore(tops, "settings", record);
  advance(1010);
  ASSERT_TRUE(shown);
  shown->giveUp();
  AppLoop().Run();  // takes the stop that done posted
  EXPECT_EQ(done, (std::vector<bool>{true, false}));
  EXPECT_EQ(store->PendingWorkCount(), 0u);

  // The background writer asks for the same dialog; OK retries the same
  // store 2 seconds later instead of moving on.
  std::vector<std::string> saved;
  store->SetSaveObserver([&](const std::string& name, const std::string& error) {
    saved.push_back(name + (error.empty() ? "" : " failed"));
    PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  });
  shown.reset();
  advance(181'000);
  EXPECT_EQ(saved, std::vector<std::string>{"settings failed"});
  advance(1010);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->file, JoinPath(folder.Path({"blocked", "store", "settings.dat.bgsave.tmp"})));
  SetAppFolderOverride(folder.Path({"store"}));
  shown->retry();
  advance(2010);
  EXPECT_EQ(saved, (std::vector<std::string>{"settings failed", "settings"}));
}

TEST_F(SettingsStoreTest, ALargeSitesViewIsWrittenInSlices) {
  InterfacePtr<IObj> library = MakeChild(store->Identity(), kLibraryName);
  uint64_t state = 12345;
  for (uint32_t i = 0; i < 400; ++i) {
    InterfacePtr<IObj> site = MakeChild(library.Get(), i);
    InterfacePtr<IObj> page = MakeChild(site.Get(), 1000 + i);
    std::string text;
    for (int j = 0; j < 90; ++j) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += std::to_string(state >> 33);
    }
    CastTo<IProp>(page.Get())->Set(Value("text"), Value(std::move(text)));
  }
  SetSitesViewChanged(true);
  std::vector<std::string> saved;
  store->SetSaveObserver([&](const std::string& name, const std::string& error) {
    EXPECT_EQ(error, "") << name;
    saved.push_back(name);
    if (name == "sites_view") {
      AppLoop::Stop();
      return;
    }
    PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  });
  SetStatus(kRunning);
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  AppLoop().Run();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_FALSE(GetSitesViewChanged());

  InterfacePtr<IObj> owner = MakeChild(GetRootObject().Get(), HashName("loaded"));
  StoreLoadRequest request;
  request.folder = folder.Path({"store"});
  request.name = "sites_view";
  request.factory = ServiceRegistry::GetFactory(service::kRoot);
  request.owner = owner.Get();
  ASSERT_EQ(ReadStoreFile(request).kind, StoreLoadResult::Kind::Loaded);
  IChildList* loaded = CastTo<IChildList>(CastTo<IChildList>(owner.Get())->GetChild(0));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->Count(), 400);
  IChildList* site = CastTo<IChildList>(loaded->GetChild(399));
  ASSERT_EQ(site->Count(), 1);
  IChildList* original = CastTo<IChildList>(CastTo<IChildList>(library.Get())->GetChild(399));
  EXPECT_EQ(CastTo<IProp>(site->GetChild(0))->Get(Value("text")),
            CastTo<IProp>(original->GetChild(0))->Get(Value("text")));
  DestroyObject(owner.Get());
}

TEST_F(SettingsStoreTest, ShutdownDuringABackgroundSaveAbandonsIt) {
  StoreSetting(app_setting::kMainLogLines, Value(777));
  bool checked = false;
  store->SetSaveObserver([](const std::string& name, const std::string&) {
    ADD_FAILURE() << "the abandoned save of " << name << " finished";
  });
  SetStatus(kRunning);
  ASSERT_EQ(GetApplication().TimedTaskCount(), 1u);
  // Equal due times run in the order added: this runs right after the save
  // has started.
  GetApplication().ScheduleAt(GetApplication().NextTimedTaskDue(), [&] {
    EXPECT_TRUE(store->BackgroundSaveBusy());
    SetStatus(kQuitting);
    EXPECT_FALSE(store->BackgroundSaveBusy());
    checked = true;
    PostTask(GetApplication().GetNormalQueue(), [&] {
      clock->Advance(400 * kSecond);
      PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
    });
  });
  PostTask(GetApplication().GetNormalQueue(), [&] { clock->Advance(181 * kSecond); });
  AppLoop().Run();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(folder.Exists("store/settings.dat"));
  EXPECT_TRUE(folder.Exists("store/tor.dat"));
  StoreSetting(app_setting::kMainLogLines, Value());
  EXPECT_EQ(RunLoad(), true);
  EXPECT_EQ(GetSetting(app_setting::kMainLogLines), Value(777));
}

}  // namespace
}  // namespace bh
