// A process killed at any moment of a store save leaves a readable store:
// the old one or the new one, never a torn file.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/SettingsStoreFile.h"
#include "core/object/IProp.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "tests/files/system/TempFolder.h"

extern char** environ;

namespace bh {
namespace {

constexpr const char* kFolderVariable = "BH_STORE_KILL_FOLDER";
// The store's key is made from the program's name, which earlier tests in the
// parent may have set; the child takes the parent's so both use one key.
constexpr const char* kAppNameVariable = "BH_STORE_KILL_APP_NAME";
constexpr uint32_t kVariantKey = 1;

InterfacePtr<IObj> MakeVariant(uint32_t variant) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kContainerObjectType));
  InterfacePtr<IObj> object = CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), {});
  IProp* props = CastTo<IProp>(object.Get());
  props->Set(Value(kVariantKey), Value(variant));
  // Every bulk entry names the variant too, so that a mix of two saves
  // would show.
  for (uint32_t i = 100; i < 3100; ++i) {
    props->Set(Value(i), Value(std::to_string(variant) + ":" + std::to_string(i * 2654435761u)));
  }
  return object;
}

void SleepMicroseconds(long us) {
  timespec delay{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&delay, nullptr);
}

// Run by the parent as a child process: saves two contents in turn, a
// bounded number of times, until it is killed.
TEST(SettingsStoreKill, WriterChild) {
  const char* folder = std::getenv(kFolderVariable);
  if (!folder) GTEST_SKIP() << "runs only as the child of KilledWriterLeavesAReadableStore";
  if (const char* name = std::getenv(kAppNameVariable)) {
    SetAppInfo(name, name, 0, 0, 0, "", 0, {}, "", "", "");
  }
  const InterfacePtr<IObj> variants[2] = {MakeVariant(0), MakeVariant(1)};
  for (int i = 0; i < 100000; ++i) {
    WriteStoreFile(SplitPath(folder), "settings", {variants[i % 2].Get()});
  }
}

TEST(SettingsStoreKill, KilledWriterLeavesAReadableStore) {
  const std::string self = "/proc/self/exe";
  for (int round = 0; round < 12; ++round) {
    test::TempFolder folder;
    const std::string variable = std::string(kFolderVariable) + "=" + folder.Text("store");
    std::vector<std::string> environment = {variable, std::string(kAppNameVariable) + "=" + GetAppName()};
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SettingsStoreKill.WriterChild";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait (bounded) for the first complete save, then let the child go on
    // for a different stretch each round, so that the kill lands at
    // different points of a save.
    bool saved = false;
    for (int poll = 0; poll < 20000 && !saved; ++poll) {
      saved = folder.Exists("store/settings.dat");
      if (!saved) SleepMicroseconds(1000);
    }
    if (saved) SleepMicroseconds(1000L * round + 370L * (round % 5));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(saved) << "the child never saved";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own before the kill, round " << round;

    StoreLoadRequest request;
    request.folder = folder.Path({"store"});
    request.name = "settings";
    request.factory = ServiceRegistry::GetFactory(service::kRoot);
    const InterfacePtr<IObj> target = MakeVariant(7);
    request.targets.push_back(target.Get());
    const StoreLoadResult result = ReadStoreFile(request);
    ASSERT_EQ(result.kind, StoreLoadResult::Kind::Loaded) << "round " << round << ": " << result.message;
    IProp* props = CastTo<IProp>(target.Get());
    const uint32_t variant = props->Get(Value(kVariantKey)).AsUInt32();
    ASSERT_LT(variant, 2u) << "round " << round;
    for (uint32_t i = 100; i < 3100; i += 499) {
      EXPECT_EQ(props->Get(Value(i)).GetString().substr(0, 2), std::to_string(variant) + ":") << "round " << round;
    }
  }
}

}  // namespace
}  // namespace bh
