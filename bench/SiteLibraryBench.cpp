// The site library over a generated site tree: the time of the first scan,
// the memory the library holds afterwards, and the time from an edit on
// disk (a page's new current version) to the library's page information
// showing it, with the number of folders the edit made the library rescan.
//
// Each size runs once; the figures are reported as counters. The tree lies
// in $BH_BENCH_DIR (default /tmp): sites, sections and page folders, each
// page with three versions and its settings.
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "core/app/Application.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IObsProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/dirs/EnumDirectoryPaced.h"
#include "files/path/ComponentPath.h"
#include "files/system/IAsyncFileSys.h"
#include "files/whole/WholeFileRead.h"
#include "web/site/library/ILibraryIndex.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryService.h"
#include "web/site/pagedb/TagIndex.h"

namespace {

using namespace bh;
using namespace bh::library;
using Clock = std::chrono::steady_clock;

constexpr int kSites = 10;
constexpr int kSections = 20;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void WritePage(const std::string& dir, int index) {
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/0_type.txt", "page\n");
  mkdir((dir + "/0_page").c_str(), 0755);
  for (int v = 1; v <= 3; ++v) {
    WriteFile(dir + "/0_page/" + std::to_string(v) + ".txt",
              "title: Page " + std::to_string(index) + " v" + std::to_string(v) + "\ntime: " +
                  std::to_string(1700000000 + index) + "\n\nSome text of the page.\n");
  }
  WriteFile(dir + "/0_page/current.txt", "3");
  WriteFile(dir + "/0_page/settings.txt", "tags: t" + std::to_string(index % 50) + ", all\n");
}

// Three levels: sites, sections, pages; `pages` page folders in all.
std::string Generate(int pages) {
  const char* base = std::getenv("BH_BENCH_DIR");
  std::string root = std::string(base ? base : "/tmp") + "/sitelib.XXXXXX";
  if (!mkdtemp(root.data())) return std::string();
  const int perSection = pages / (kSites * kSections);
  int index = 0;
  for (int s = 0; s < kSites; ++s) {
    const std::string site = root + "/site" + std::to_string(s) + ".test";
    mkdir(site.c_str(), 0755);
    WriteFile(site + "/0_type.txt", "page\n");
    for (int c = 0; c < kSections; ++c) {
      const std::string section = site + "/section" + std::to_string(c);
      mkdir(section.c_str(), 0755);
      WriteFile(section + "/0_type.txt", "page\n");
      for (int p = 0; p < perSection; ++p) WritePage(section + "/page" + std::to_string(p), index++);
    }
  }
  return root;
}

// Runs the main loop until `done` holds (checked every 5 ms) or `limit`.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  Application& app = GetApplication();
  const auto deadline = Clock::now() + limit;
  bool reached = false;
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [&, poll] {
    if (done()) {
      reached = true;
      app.GetMessageQueue().PostQuit(0);
      return;
    }
    if (Clock::now() > deadline) {
      app.GetMessageQueue().PostQuit(0);
      return;
    }
    app.ScheduleAt(MonotonicNanoseconds() + 5'000'000ull, *poll);
  };
  app.ScheduleAt(MonotonicNanoseconds(), *poll);
  app.RunMainLoop();
  *poll = nullptr;
  return reached;
}

IObj* TopFolder(IObj* root) {
  IChildList* list = CastTo<IChildList>(root);
  return list && list->Count() > 0 ? list->GetChild(0) : nullptr;
}

template <class F>
void ForEachFolder(IObj* node, const F& visit) {
  visit(node);
  if (IChildList* list = CastTo<IChildList>(node)) {
    for (const auto& child : list->Data()) ForEachFolder(child.Get(), visit);
  }
}

// Counts the folders whose scan starts while it listens.
struct ScanCounter final : IPropObs {
  void* Cast(InterfaceId id) override { return id == IPropObs::kId || id == IObj::kId ? this : nullptr; }
  void AddRef() override {}
  void Release() override {}
  void OnPropertyChanged(const ObjRef<IObj>& source, const Value&, const Value& newValue, const Value&) override {
    if (newValue.IsTrue()) scanned.insert(source.Get());
  }
  std::set<IObj*> scanned;
};

void BM_SiteLibrary(benchmark::State& state) {
  // Whole sections only.
  const int pages = static_cast<int>(state.range(0)) / (kSites * kSections) * (kSites * kSections);
  const std::string tree = Generate(pages);
  const int folders = pages + kSites * kSections + kSites;
  for (auto _ : state) {
    PropertyMap appProps;
    appProps.Set(Value(kLoadStatus), Value(kStateRunning));
    appProps.Set(Value(kConfigPath), Value(StringList(SplitPath(tree))));
    InterfacePtr<IObj> appObject = ContainerObject::Create(std::move(appProps), ConstructionStack());
    SetAppObject(appObject.Get());
    PropertyMap dbProps;
    dbProps.Set(Value(kType), Value(kTypePageDb));
    InterfacePtr<IObj> db = CreateObject(*ServiceRegistry::GetFactory(kPageDbService), std::move(dbProps), {});
    SetSiteContentService(db.Get());

    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    const auto start = Clock::now();
    PropertyMap rootProps;
    rootProps.Set(Value(kType), Value(kTypeLibrary));
    InterfacePtr<IObj> root =
        CreateObject(*ServiceRegistry::GetFactory(kLibraryService), std::move(rootProps), ConstructionStack{appObject});
    IObj* top = TopFolder(root.Get());
    size_t withPages = 0;
    const bool scanned = RunUntil(
        [&] {
          if (IntOf(GetProp(top, kFoldersInner)) < folders || IntOf(GetProp(top, kInnerScanning)) != 0 ||
              IntOf(GetProp(top, kInnerScanWaiting)) != 0) {
            return false;
          }
          withPages = 0;
          ForEachFolder(top, [&](IObj* node) { withPages += GetProp(node, kPageInfo).IsTrue() ? 1 : 0; });
          return withPages >= size_t(pages);
        },
        std::chrono::seconds(600));
    const double firstScan = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t after = mallinfo2().uordblks;

    // Let every folder enter the global index (1 to 5 s after it was made),
    // then count which folders an edit makes the library rescan.
    RunUntil([] { return false; }, std::chrono::seconds(6));
    ScanCounter counter;
    ForEachFolder(top, [&](IObj* node) {
      if (IKeyObs* keys = CastTo<IKeyObs>(node)) keys->AddKeyListener(Value(kScanning), &counter);
    });
    const std::string page = tree + "/site3.test/section7/page0";
    WriteFile(page + "/0_page/4.txt", "title: Edited\ntime: 1800000000\n\nNew text.\n");
    WriteFile(page + "/0_page/current.txt", "4");
    const auto edited = Clock::now();
    ObjectList found = CastTo<ILibraryIndex>(root.Get())->FindAll(
        Value(StringList(SplitPath(page))), kFile);
    IObj* pageNode = found.empty() ? nullptr : found.back().Get();
    const bool seen = pageNode && RunUntil(
                                      [&] {
                                        const Value info = GetProp(pageNode, kPageInfo);
                                        return info.GetMap().GetByName("title") == Value("Edited");
                                      },
                                      std::chrono::seconds(60));
    const double editSeen = std::chrono::duration<double>(Clock::now() - edited).count();
    RunUntil([] { return false; }, std::chrono::seconds(3));
    ForEachFolder(top, [&](IObj* node) {
      if (IKeyObs* keys = CastTo<IKeyObs>(node)) keys->RemoveKeyListener(Value(kScanning), &counter);
    });

    state.counters["folders"] = folders;
    state.counters["first_scan_s"] = scanned ? firstScan : -1;
    state.counters["pages_with_info"] = double(withPages);
    state.counters["library_MB"] = double(after - before) / 1e6;
    state.counters["bytes_per_folder"] = double(after - before) / folders;
    state.counters["edit_seen_s"] = seen ? editSeen : -1;
    state.counters["folders_rescanned"] = double(counter.scanned.size());

    DestroyObject(root.Get());
    SetSiteContentService(nullptr);
    SetAppObject(nullptr);
    RunUntil([] { return false; }, std::chrono::seconds(1));
  }
  std::filesystem::remove_all(tree);
}
// The latency floor of a scan: one file-information query (0), file read
// (1) or paced listing (2) after another,
// each started when the previous one has answered on the main loop. A
// page folder's scan makes about seven such round trips in sequence.
void BM_FileInfoRoundTrip(benchmark::State& state) {
  constexpr int kQueries = 2000;
  const std::string dir = Generate(0);
  WriteFile(dir + "/current.txt", "3");
  const ComponentPath path = SplitPath(dir);
  const ComponentPath file = SplitPath(dir + "/current.txt");
  for (auto _ : state) {
    int done = 0;
    std::function<void()> next;
    next = [&] {
      auto again = [&] {
        if (++done < kQueries) next();
      };
      switch (state.range(0)) {
        case 0:
          GetAsyncFileSys().GetFileInfo(path, kInfoKind, [again](PathInfo, uint32_t) { again(); });
          break;
        case 1:
          ReadFileCached(file, 0, 100, [again](std::string, uint32_t) { again(); });
          break;
        default:
          EnumDirectoryPaced(
              path, HiddenEntries::Exclude, 20, [] { return 75u; }, [] { return 800u; },
              [again](std::vector<std::string>, uint32_t, EnumContinuation) { again(); });
          break;
      }
    };
    const auto start = Clock::now();
    next();
    RunUntil([&] { return done >= kQueries; }, std::chrono::seconds(120));
    state.counters["us_per_query"] = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kQueries;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FileInfoRoundTrip)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime();

BENCHMARK(BM_SiteLibrary)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
