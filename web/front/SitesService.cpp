#include "web/front/SitesService.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/misc/DebugMode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/text/Utf8.h"
#include "base/time/DateFormat.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/SmallCallables.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/dirs/EnumDirectory.h"
#include "files/system/IFileSys.h"
#include "files/whole/FileReadCache.h"
#include "files/whole/WholeFileRead.h"
#include "net/settings/NetworkSettings.h"
#include "web/front/FrontKeys.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

using namespace front;

const ClassRegistration kSitesServiceRegistration(service::kSites, SitesService::kTypeSites, MakeObject<SitesService>);

constexpr uint32_t kServiceSiteName = HashName("name");
constexpr uint32_t kServiceReady = HashName("ready");
constexpr uint32_t kServiceNotLoading = HashName("not_loading");
constexpr uint32_t kServiceStartTime = HashName("start_time");
constexpr uint32_t kServiceConfigPath = HashName("config_path");
constexpr uint32_t kDumpSessionType = HashName("session");

// The store keys of the seven meters, in meter order.
constexpr std::array<uint32_t, 7> kRequestMeterStoreKeys = {HashName("page_view"),   HashName("file_dl"),
                                                     HashName("file_ul"),     HashName("browse"),
                                                     HashName("list_topics"), HashName("topic_view"),
                                                     HashName("other")};

std::vector<StatisticsMeter> RequestMeters(std::array<TrafficMeter, 7>& meters) {
  std::vector<StatisticsMeter> list;
  for (size_t i = 0; i < meters.size(); ++i) list.push_back({kRequestMeterStoreKeys[i], &meters[i]});
  return list;
}

// The compression keys of server.txt, their defaults and their settings.
struct ServerCompressionKey {
  const char* key;
  const char* fallback;
  const char* setting;
};
constexpr ServerCompressionKey kServerCompressionNumbers[] = {
    {"compression", "1", "httpserver_compression"},
    {"compression_br", "1", "httpserver_compression_br"},
    {"compression_gzip", "1", "httpserver_compression_gzip"},
    {"compression_deflate", "1", "httpserver_compression_deflate"},
    {"compression_br_level", "8", "httpserver_compression_br_level"},
    {"compression_gzip_level", "7", "httpserver_compression_gzip_level"},
    {"compression_deflate_level", "7", "httpserver_compression_deflate_level"},
};
constexpr ServerCompressionKey kServerCompressionTypes[] = {
    {"compression_br_mimetypes", nullptr, "httpserver_compression_br_mimetypes"},
    {"httpserver_compression_gzip_mimetypes", nullptr, "httpserver_compression_gzip_mimetypes"},
    {"httpserver_compression_deflate_mimetypes", nullptr, "httpserver_compression_deflate_mimetypes"},
};

template <class F>
void ForEachServiceSite(IChildList* list, F&& visit) {
  const ObjectList sites = list->Data();
  for (const auto& site : sites) {
    if (auto* props = CastTo<IProp>(site.Get())) visit(*props);
  }
}

}  // namespace

void ApplyHttpServerSettings(const PropertyMap& serverSettings) {
  const Value& caching = serverSettings.GetByName("file_read_caching");
  SetFileReadCaching(ParseUInt(caching.GetString()) != 0);
  // The switch is written on and cleared first so that every cycle is seen
  // as a change by whoever watches it.
  SetNetworkSetting(Value(HashName("httpserver_compression")), Value(int32_t{1}));
  SetNetworkSetting(Value(HashName("httpserver_compression")), Value());
  for (const ServerCompressionKey& number : kServerCompressionNumbers) {
    const Value* value = serverSettings.FindByName(number.key);
    const std::string text = value ? value->GetString() : std::string(number.fallback);
    SetNetworkSetting(Value(HashName(number.setting)), Value(ParseUInt(text)));
  }
  for (const ServerCompressionKey& types : kServerCompressionTypes) {
    const Value* value = serverSettings.FindByName(types.key);
    SetNetworkSetting(Value(HashName(types.setting)), value ? *value : Value());
  }
}

SitesService::SitesService()
    : meters_{TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600),
              TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600), TrafficMeter(2000, 4096, 3600),
              TrafficMeter(2000, 4096, 3600)},
      stats_(RequestMeters(meters_)) {}

SitesService::~SitesService() {
  *alive_ = false;
  pendingStep_ = nullptr;
}

ComponentPath SitesService::ConfigPath() {
  ComponentPath path;
  IObj* app = GetOwner().Get();
  if (!app) app = GetAppObject();
  if (auto* props = CastTo<IProp>(app)) {
    const Value parts = props->Get(Value(kServiceConfigPath));
    for (const std::string& part : parts.GetStringList()) path.push_back(part);
  }
  return path;
}

ComponentPath SitesService::CustomPath(const std::string& name) {
  ComponentPath path = SettingsPath("custom");
  path.push_back(name);
  return path;
}

ComponentPath SitesService::SettingsPath(const std::string& name) {
  ComponentPath path = ConfigPath();
  path.push_back("0_settings");
  if (!name.empty()) path.push_back(name);
  return path;
}

// ---------------------------------------------------------------------------
// Set-up and life.

PropertyMap SitesService::Setup(PropertyMap properties, const ConstructionStack& stack) {
  for (size_t i = 0; i < meters_.size(); ++i) Set(Value(HashName(kRequestMeterNames[i])), Value(static_cast<void*>(&meters_[i])));
  return SetupFromProperties(properties, stack);
}

void SitesService::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  Set(Value(kServiceStartTime), Value(static_cast<uint64_t>(UnixTimeNow())));
  ContainerObjectBase::Finish(std::move(remaining), stack);
  stats_.Start("stats_requests");
}

void SitesService::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunning), Value());
  stats_.Stop();
  auto* list = CastTo<IChildList>(Identity());
  while (list->Count() > 0) {
    ObjectList removed = list->RemoveRange(static_cast<uint32_t>(list->Count() - 1), 1);
    for (auto& site : removed) {
      if (auto* setup = CastTo<ISetup>(site.Get())) setup->Destroy(PropertyMap());
    }
  }
  InvokeOnceAndReset(pendingStep_);
  ContainerObjectBase::Destroy(std::move(properties));
}

// ---------------------------------------------------------------------------
// Properties and messages.

Value SitesService::Get(const Value& key) {
  const bool ready = key == Value(kServiceReady);
  if (ready || key == Value(kServiceNotLoading)) {
    if (!(ready ? scanned_ : notLoading_)) return Value();
    bool all = true;
    ForEachServiceSite(CastTo<IChildList>(Identity()), [&](IProp& site) {
      if (all && !site.Get(key).IsTrue()) all = false;
    });
    return all ? Value(int32_t{1}) : Value();
  }
  return ContainerObjectBase::Get(key);
}

void SitesService::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kRunning)) return;
  const bool now = newValue.IsTrue();
  const bool before = oldValue.IsTrue();
  if (now && !before) {
    ForEachServiceSite(CastTo<IChildList>(Identity()), [](IProp& site) { site.Set(Value(kRunning), Value(int32_t{1})); });
    StartReloadCycle();
  } else if (!now && before) {
    InvokeOnceAndReset(pendingStep_);
    ForEachServiceSite(CastTo<IChildList>(Identity()), [](IProp& site) { site.Set(Value(kRunning), Value()); });
  }
}

Value SitesService::Handle(const Value& message, const Value&) {
  if (message == Value(kMsgReload)) {
    countdown_ = 1;
    return Value(int32_t{0});
  }
  return Value(ValueType::Absent);
}

// ---------------------------------------------------------------------------
// The reload cycle.

void SitesService::ReadSettingsFile(const ComponentPath& path, std::function<void(std::string)> then) {
  std::weak_ptr<bool> alive = alive_;
  // A cancelled step never goes on, even when its completion is already on
  // its way.
  auto live = std::make_shared<bool>(true);
  CancelHandle read = ReadFileCached(path, 0, kNoReadLimit,
                                     [this, alive, live, then = std::move(then)](std::string text, uint32_t) {
                                       auto flag = alive.lock();
                                       if (!flag || !*flag || !*live) return;
                                       pendingStep_ = nullptr;
                                       // A missing or unreadable file reads as empty.
                                       then(std::move(text));
                                     });
  pendingStep_ = [read, live] {
    *live = false;
    read();
  };
}

void SitesService::StartReloadCycle() {
  notLoading_ = false;
  InvokeOnceAndReset(pendingStep_);
  ReadSettingsFile(SettingsPath("layout.txt"), [this](std::string text) {
    Set(Value(kLayoutSettings), Value(ParseNameValueLines(text)));
    ReadSettingsFile(SettingsPath("server.txt"), [this](std::string text) {
      Set(Value(kServerSettings), Value(ParseNameValueLines(text)));
      ReadSettingsFile(SettingsPath("protection.txt"), [this](std::string text) {
        Set(Value(kProtectionSettings), Value(ParseNameValueLines(text)));
        ReadSettingsFile(SettingsPath("url_whitelist.txt"), [this](std::string text) {
          Set(Value(kUrlWhitelist), Value(SplitLines(std::string_view(text), EmptyLines::Keep)));
          ReadSettingsFile(SettingsPath("content_blacklist.txt"), [this](std::string text) {
            Set(Value(kContentBlacklist), Value(SplitLines(std::string_view(text), EmptyLines::Keep)));
            LoadCustomFolder();
          });
        });
      });
    });
  });
}

void SitesService::LoadCustomFolder() {
  auto snippets = std::make_shared<PropertyMap>();
  std::weak_ptr<bool> alive = alive_;
  pendingStep_ = EnumDirectory(
      SettingsPath("custom"), HiddenEntries::Include, kEnumWholeFolder,
      [this, alive, snippets](std::vector<std::string> names, uint32_t, EnumContinuation) {
        auto flag = alive.lock();
        if (!flag || !*flag) return;
        pendingStep_ = nullptr;
        std::vector<std::string> kept;
        for (std::string& name : names) {
          if (name.size() >= 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".txt")) {
            kept.push_back(std::move(name));
          }
        }
        ReadCustomFiles(std::move(kept), snippets);
      });
}

void SitesService::ReadCustomFiles(std::vector<std::string> names, std::shared_ptr<PropertyMap> snippets) {
  if (names.empty()) {
    Set(Value(kCustomHtml), Value(std::move(*snippets)));
    ReadSettingsFile(CustomPath("inline.css"), [this](std::string css) {
      Set(Value(kCustomCss), Value(std::move(css)));
      ApplyHttpServerSettings(GetRef(Value(kServerSettings)).GetMap());
      ListConfigurationFolder();
    });
    return;
  }
  std::string name = std::move(names.back());
  names.pop_back();
  const ComponentPath file = CustomPath(name);
  ReadSettingsFile(file, [this, name = std::move(name), names = std::move(names),
                                  snippets](std::string text) mutable {
    snippets->Set(Value(name.substr(0, name.size() - 4)), Value(std::move(text)));
    ReadCustomFiles(std::move(names), snippets);
  });
}

void SitesService::ListConfigurationFolder() {
  std::weak_ptr<bool> alive = alive_;
  pendingStep_ = EnumDirectory(ConfigPath(), HiddenEntries::Include, kEnumWholeFolder,
                               [this, alive](std::vector<std::string> names, uint32_t error, EnumContinuation) {
                                 auto flag = alive.lock();
                                 if (!flag || !*flag) return;
                                 pendingStep_ = nullptr;
                                 // A listing that failed says nothing about the
                                 // sites: they stay as they are until a listing
                                 // works again.
                                 if (error == 0) Scan(names);
                                 FinishCycle();
                               });
}

void SitesService::Scan(const std::vector<std::string>& names) {
  auto* list = CastTo<IChildList>(Identity());
  ForEachServiceSite(list, [](IProp& site) { site.Set(Value(kPurge), Value(int32_t{1})); });
  const ComponentPath config = ConfigPath();
  IFileSys& files = GetFileSystem();
  bool changed = false;
  for (const std::string& name : names) {
    if (name.size() >= 2 && name[0] == '0' && name[1] == '_') continue;
    ComponentPath folder = config;
    folder.push_back(name);
    if (!files.IsDirectory(folder)) continue;
    ComponentPath marker = folder;
    marker.push_back("0_stopped.txt");
    if (files.IsFile(marker)) continue;
    const Value path(StringList(folder.begin(), folder.end()));
    IProp* found = nullptr;
    ForEachServiceSite(list, [&](IProp& site) {
      if (!found && site.Get(Value(kPath)) == path) found = &site;
    });
    if (found) {
      found->Set(Value(kPurge), Value());
      continue;
    }
    IFactory* factory = ServiceRegistry::GetFactory(service::kSites);
    CreateObject(*factory, MakePropertyMap(Value(kType), Value(kTypeSite), Value(kServiceSiteName), Value(name), Value(kPath), path),
                 ConstructionStack{InterfacePtr<IObj>(Identity())});
    changed = true;
  }
  for (int32_t i = 0; i < list->Count();) {
    auto* site = CastTo<IProp>(list->GetChild(static_cast<uint32_t>(i)));
    if (site && site->Get(Value(kPurge)).IsTrue()) {
      changed = true;
      ObjectList removed = list->RemoveRange(static_cast<uint32_t>(i), 1);
      for (auto& object : removed) {
        if (auto* setup = CastTo<ISetup>(object.Get())) setup->Destroy(PropertyMap());
      }
      continue;
    }
    if (site) site->Set(Value(kRunning), Value(int32_t{1}));
    ++i;
  }
  if (changed) {
    if (auto* siteList = CastTo<IMsg>(GetSiteListService().Get())) {
      siteList->Handle(Value(kSiteListChanged), Value(int32_t{0}));
    }
  }
  scanned_ = true;
}

void SitesService::FinishCycle() {
  if (IsDebugMode()) DumpObjects();
  notLoading_ = true;
  if (countdown_ == 0) countdown_ = static_cast<uint32_t>(std::rand() % 8) + kFirstCountdownMin;
  StartTick();
}

void SitesService::StartTick() {
  struct TickState {
    bool cancelled = false;
    std::function<void()> timer;
  };
  auto state = std::make_shared<TickState>();
  auto run = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakRun = run;
  std::weak_ptr<bool> alive = alive_;
  *run = [this, alive, state, weakRun] {
    auto flag = alive.lock();
    if (!flag || !*flag || state->cancelled) return;
    state->timer = nullptr;
    OnTick();
    if (state->cancelled) return;
    if (auto again = weakRun.lock()) state->timer = PostAfterMilliseconds(1000, *again);
  };
  state->timer = PostCancellableToMainThread(*run);
  pendingStep_ = [state, run] {
    state->cancelled = true;
    if (auto timer = std::exchange(state->timer, nullptr)) timer();
  };
}

void SitesService::OnTick() {
  if (countdown_ > 0) {
    --countdown_;
    return;
  }
  StartReloadCycle();
}

void SitesService::DumpObjects() {
  std::printf("%s objsdump:\n", FormatLocalTime(UnixTimeNow()).c_str());
  std::function<void(IChildList*)> dump = [&](IChildList* list) {
    const ObjectList children = list->Data();
    for (const auto& child : children) {
      auto* props = CastTo<IProp>(child.Get());
      if (props) {
        const Value type = props->Get(Value(kType));
        if (type.IsInteger() && type.ToUInt64Or(0) == kDumpSessionType) {
          std::printf("sess  %s  %s\n", props->Get(Value(HashName("ip"))).ToString().c_str(),
                      props->Get(Value(HashName("username"))).ToString().c_str());
        } else {
          std::printf("%s    %s\n", type.ToString().c_str(),
                      SanitizeControlChars(props->Get(Value(kServiceSiteName)).ToString(), LineBreaks::Replace, 4).c_str());
        }
      }
      if (auto* inner = CastTo<IChildList>(child.Get())) dump(inner);
    }
  };
  dump(CastTo<IChildList>(Identity()));
  std::fflush(stdout);
}

}  // namespace bh
