#pragma once
// A library on the process's real main loop, over a fixture site in a
// temporary folder, with a manual clock. Drive() runs the loop until a
// condition holds, moving the clock forward by small steps while the loop
// turns, so that countdowns, registrations and rescans come due without
// sleeping; a watchdog ends a loop that never gets there.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/whole/FileReadCache.h"
#include "tests/files/dirs/ProcessLoop.h"
#include "tests/files/system/TempFolder.h"
#include "web/site/library/ILibraryIndex.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"
#include "web/site/pagedb/TagIndex.h"

namespace bh::test {

using namespace bh::library;

inline PropertyMap Props(std::initializer_list<std::pair<Value, Value>> entries) {
  PropertyMap map;
  for (const auto& [key, value] : entries) map.Set(key, value);
  return map;
}

class LibraryFixture : public ProcessLoopTest {
 protected:
  LibraryFixture() {
    SetFileReadCaching(false);
    app = ContainerObject::Create(Props({{Value(kLoadStatus), Value(kStateRunning)}}), ConstructionStack());
    SetAppObject(app.Get());
    sites = ContainerObject::Create(PropertyMap(), ConstructionStack());
    SetSitesService(sites.Get());
    pageDb = CreateObject(*ServiceRegistry::GetFactory(kPageDbService),
                          Props({{Value(kType), Value(kTypePageDb)}, {Value(kName), Value(kTypePageDb)}}),
                          ConstructionStack());
    SetSiteContentService(pageDb.Get());
  }
  ~LibraryFixture() override {
    if (root) {
      InterfacePtr<ISetup> setup(root.Get());
      DestroyObject(root.Get());
      root = nullptr;
    }
    SetSitesService(nullptr);
    SetSiteContentService(nullptr);
    SetSiteListService(nullptr);
    if (app) {
      DestroyObject(app.Get());
    }
    SetAppObject(nullptr);
    // Leftover timed tasks of destroyed objects must not outlive the test.
    while (App().TimedTaskCount() > 0 && App().RunDueTimedTask()) {
    }
  }

  // Makes the library root under the application object with the fixture
  // folder as the configuration folder, then lets it run.
  void MakeLibrary() {
    GetProp(app.Get(), kType);
    CastTo<IProp>(app.Get())->Set(Value(kConfigPath), Value(StringList(folder.Path())));
    root = CreateObject(*ServiceRegistry::GetFactory(kLibraryService), Props({{Value(kType), Value(kTypeLibrary)}}),
                        ConstructionStack{app});
  }

  // Runs the loop until `done` holds, advancing the clock 100 ms every 40
  // turns; fails after `limitSeconds` of clock time.
  bool Drive(const std::function<bool()>& done, uint64_t limitSeconds = 120, uint64_t stepNs = 100'000'000ull) {
    return DriveManualClock(*clock, done, limitSeconds, 40, stepNs);
  }

  // The node at a path below the fixture folder, through the folder tree.
  ObjRef<IObj> Node(std::initializer_list<std::string> relative) {
    if (!root) return ObjRef<IObj>();
    IChildList* list = CastTo<IChildList>(root.Get());
    if (!list || list->Count() == 0) return ObjRef<IObj>();
    IObj* node = list->GetChild(0);
    for (const std::string& name : relative) {
      ILibraryIndex* index = CastTo<ILibraryIndex>(node);
      if (!index) return ObjRef<IObj>();
      ObjectList found = index->FindAll(Value(name), kName);
      if (found.empty()) return ObjRef<IObj>();
      node = found.back().Get();
    }
    return ObjRef<IObj>(node);
  }
  Value PropOf(std::initializer_list<std::string> relative, uint32_t key) {
    ObjRef<IObj> node = Node(relative);
    return node ? GetProp(node.Get(), key) : Value(ValueType::Absent);
  }
  std::string TextOf(std::initializer_list<std::string> relative, uint32_t key) {
    return PropOf(relative, key).GetString();
  }
  // No folder of the tree waits or scans.
  bool Idle() {
    ObjRef<IObj> top = Node({});
    return top && IntOf(GetProp(top.Get(), kInnerScanning)) == 0 &&
           IntOf(GetProp(top.Get(), kInnerScanWaiting)) == 0 && !GetProp(top.Get(), kScanCountdown).IsTrue();
  }

  void Write(const std::string& relative, const std::string& contents) { folder.Write(relative, contents); }
  void Mkdir(const std::string& relative) { mkdir(folder.Text(relative).c_str(), 0700); }

  ScopedManualClock clock;
  TempFolder folder;
  InterfacePtr<IObj> app;
  InterfacePtr<IObj> sites;
  InterfacePtr<IObj> root;
  InterfacePtr<IObj> pageDb;
};

}  // namespace bh::test
