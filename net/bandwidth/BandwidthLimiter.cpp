#include "net/bandwidth/BandwidthLimiter.h"

#include <algorithm>
#include <cstdlib>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ProcessEntry.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/whole/WholeFileRead.h"
#include "net/bandwidth/BandwidthKeys.h"
#include "net/bandwidth/BandwidthRules.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/throttle/ConsumerProperties.h"
#include "net/throttle/Throttle.h"

namespace bh {
namespace {

const ClassRegistration kBandwidthLimiterRegistration(service::kBandwidth, bwkey::kBandwidthType,
                                                      MakeObject<BandwidthLimiter>);

constexpr uint64_t kRulesReadLimit = 10'000'000;
constexpr uint64_t kReloadTickNs = 1'000'000'000;

bool AppIsRunning() {
  IProp* app = CastTo<IProp>(GetAppObject());
  if (!app) return false;
  const Value& status = app->GetRef(Value(bwkey::kLoadStatus));
  switch (status.Type()) {
    case ValueType::UInt32:
    case ValueType::Int32:
      return uint32_t(status.ToInt64Or(0)) == Application::kStateRunning;
    case ValueType::UInt64:
    case ValueType::Int64:
      return uint64_t(status.ToInt64Or(0)) == Application::kStateRunning;
    default:
      return false;
  }
}

ComponentPath ConfigPath() {
  IProp* app = CastTo<IProp>(GetAppObject());
  return app ? app->GetRef(Value(bwkey::kConfigPath)).GetStringList() : ComponentPath();
}

const Value& PropertyOf(IObj* object, uint32_t key) {
  IProp* properties = CastTo<IProp>(object);
  return properties ? properties->GetRef(Value(key)) : PropertyMap::EmptyValue();
}

void* PointerOf(IObj* object, uint32_t key) { return PropertyOf(object, key).AsPointer(); }

uint64_t NumberOr0(const Value& value) { return value.IsInteger() ? value.ToUInt64Or(0) : 0; }

CriteriaSet CriteriaOf(IObj* group, const char* prefix) {
  const std::string p(prefix);
  CriteriaSet set;
  set.paths = PropertyOf(group, HashName(p + "paths"));
  set.sites = PropertyOf(group, HashName(p + "sites"));
  set.levels = PropertyOf(group, HashName(p + "levels"));
  set.users = PropertyOf(group, HashName(p + "users"));
  set.ips = PropertyOf(group, HashName(p + "ips"));
  return set;
}

}  // namespace

struct BandwidthLimiter::ReloadTimer {
  bool cancelled = false;
  std::function<void()> cancelTask;
};

// ---- set-up, messages, shutdown ----

PropertyMap BandwidthLimiter::Setup(PropertyMap properties, const ConstructionStack& stack) {
  return SetupFromProperties(properties, stack);
}

void BandwidthLimiter::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  Set(Value(bwkey::kStIn), Value(static_cast<void*>(&store_.In())));
  Set(Value(bwkey::kStOut), Value(static_cast<void*>(&store_.Out())));
  store_.Start("bandwidth_server");
  ReloadBandwidthRules();
}

void BandwidthLimiter::Destroy(PropertyMap properties) {
  Set(Value(bwkey::kRunning), Value());
  // The reload timer holds the service: left armed, it would keep a
  // destroyed service alive and reading its rules every minute.
  RunPending();
  // The connections go back to no limit and no meters: what the streams
  // were given points into this object and its groups.
  destroyed_ = true;
  while (!connections_.empty()) {
    InterfacePtr<IHTTPRequestSocket> stream = connections_.back().stream;
    if (HttpCloseHandler hook = stream ? stream->SetCloseHandler(nullptr) : nullptr) {
      hook(stream.Get());
    } else {
      connections_.pop_back();
    }
  }
  store_.Stop();
  ObjectImpl::Destroy(std::move(properties));
}

Value BandwidthLimiter::Handle(const Value& message, const Value& argument) {
  if (!message.IsInteger()) return Value(ValueType::Absent);
  switch (message.ToUInt64Or(0)) {
    case bwkey::kReload:
      countdown_ = 1;
      return Value(int32_t(1));
    case bwkey::kStopAll:
      RunPending();
      return Value(int32_t(0));
    case bwkey::kAttach: {
      const ValueList& pair = argument.GetList();
      if (pair.size() >= 2) {
        AttachConnection(InterfacePtr<IBandwidthVisitor>(pair[0].AsObj()),
                         InterfacePtr<IHTTPRequestSocket>(pair[1].AsObj()), nullptr);
      }
      return Value();
    }
    default:
      return Value(ValueType::Absent);
  }
}

void BandwidthLimiter::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key != Value(bwkey::kRunning)) return;
  if (newValue.IsTrue() && !oldValue.IsTrue()) {
    Set(Value(bwkey::kThrottles), Value(CreateThrottlePair()));
  } else if (!newValue.IsTrue() && oldValue.IsTrue()) {
    Set(Value(bwkey::kThrottles), Value());
  }
}

void BandwidthLimiter::RunPending() {
  if (std::function<void()> pending = std::exchange(pending_, nullptr)) pending();
}

// ---- the rules file and its reload schedule ----

void BandwidthLimiter::ReloadBandwidthRules() {
  RunPending();
  ComponentPath path = ConfigPath();
  path.push_back("0_settings");
  path.push_back("bandwidth.txt");
  InterfacePtr<IObj> self(static_cast<IProp*>(this));
  CancelHandle read = ReadFileCached(path, 0, kRulesReadLimit, [self](std::string text, uint32_t) {
    static_cast<BandwidthLimiter*>(CastTo<IProp>(self.Get()))->OnRulesRead(text);
  });
  pending_ = [read] { read(); };
}

void BandwidthLimiter::OnRulesRead(const std::string& text) {
  pending_ = nullptr;
  if (countdown_ == 0) countdown_ = 60 + uint32_t(std::rand() % 8);
  StartReloadTimer();
  ParseBandwidthRules(text);
  ReattachConnections();
}

void BandwidthLimiter::StartReloadTimer() {
  auto timer = std::make_shared<ReloadTimer>();
  InterfacePtr<IObj> self(static_cast<IProp*>(this));
  timer->cancelTask = PostCancellableTask(GetApplication().GetNormalQueue(), [self, timer] {
    static_cast<BandwidthLimiter*>(CastTo<IProp>(self.Get()))->ReloadTick(timer);
  });
  pending_ = [timer] {
    timer->cancelled = true;
    if (std::function<void()> cancel = std::exchange(timer->cancelTask, nullptr)) cancel();
  };
}

void BandwidthLimiter::ReloadTick(const std::shared_ptr<ReloadTimer>& timer) {
  timer->cancelTask = nullptr;
  if (timer->cancelled) return;
  if (!AppIsRunning()) {
    RunPending();
    return;
  }
  if (countdown_ == 0) {
    ReloadBandwidthRules();  // cancels this timer; the read starts a new one
  } else {
    --countdown_;
  }
  if (timer->cancelled) return;
  InterfacePtr<IObj> self(static_cast<IProp*>(this));
  timer->cancelTask =
      GetApplication().AddTimedTask(MonotonicNanoseconds() + kReloadTickNs, [self, timer] {
        static_cast<BandwidthLimiter*>(CastTo<IProp>(self.Get()))->ReloadTick(timer);
      });
}

void BandwidthLimiter::ParseBandwidthRules(std::string_view text) {
  for (const InterfacePtr<IObj>& child : Data()) {
    if (IProp* group = CastTo<IProp>(child.Get())) group->Set(Value(bwkey::kPurge), Value(int32_t(1)));
  }
  ApplyBandwidthRules(ReadBandwidthRules(text, RulesClockAt(UnixTimeNow())));
  RemovePurgedChildren();
}

void BandwidthLimiter::ApplyBandwidthRules(const BandwidthRules& rules) {
  if (rules.inUserLimit) Set(Value(bwkey::kInUserLimit), Value(*rules.inUserLimit));
  if (rules.outUserLimit) Set(Value(bwkey::kOutUserLimit), Value(*rules.outUserLimit));
  const ObjectList& throttles = GetRef(Value(bwkey::kThrottles)).GetObjectList();
  auto limit = [&throttles](size_t which, uint32_t rate) {
    // Without the pair (not running) there is nothing to limit yet; the
    // next read after start applies the line.
    IProp* throttle = throttles.size() == 2 ? CastTo<IProp>(throttles[which].Get()) : nullptr;
    if (!throttle) return;
    throttle->Set(Value(bwkey::kMode), Value(int32_t(rate != 0 ? 1 : 0)));
    throttle->Set(Value(bwkey::kRate), Value(rate != 0 ? rate : 1'000'000u));
  };
  if (rules.inLimit) limit(0, *rules.inLimit);
  if (rules.outLimit) limit(1, *rules.outLimit);

  for (const BandwidthGroupBlock& block : rules.groups) {
    InterfacePtr<IObj> group;
    for (const InterfacePtr<IObj>& child : Data()) {
      if (PropertyOf(child.Get(), bwkey::kName) == Value(block.name)) {
        group = child;
        break;
      }
    }
    if (group) {
      if (IProp* properties = CastTo<IProp>(group.Get())) properties->Set(Value(bwkey::kPurge), Value());
    } else {
      PropertyMap made;
      made.Set(Value(bwkey::kType), Value(bwkey::kGroupType));
      made.Set(Value(bwkey::kName), Value(block.name));
      group = CreateObject(*ServiceRegistry::GetFactory(service::kBandwidth), std::move(made),
                           ConstructionStack{InterfacePtr<IObj>(static_cast<IProp*>(this))});
    }
    IProp* properties = CastTo<IProp>(group.Get());
    if (!properties) continue;
    for (const auto& [key, value] : block.members) {
      if (key == "name" || key == "purge") continue;
      properties->Set(Value(HashName(key)), Value(value));
    }
  }
}

void BandwidthLimiter::RemovePurgedChildren() {
  for (uint32_t i = 0; i < Data().size();) {
    InterfacePtr<IObj> hold = Data()[i];
    if (!PropertyOf(hold.Get(), bwkey::kPurge).IsTrue()) {
      ++i;
      continue;
    }
    RemoveRange(i, 1);
    if (ISetup* setup = CastTo<ISetup>(hold.Get())) setup->Destroy(PropertyMap());
  }
}

// ---- attaching connections ----

InterfacePtr<IObj> BandwidthLimiter::ChooseGroup(const ConnectionFacts& facts) {
  for (const InterfacePtr<IObj>& child : Data()) {
    if (!MatchCriteria(facts, CriteriaOf(child.Get(), "capture_"), CriteriaMode::AnyOf, true)) continue;
    if (!MatchCriteria(facts, CriteriaOf(child.Get(), "match_"), CriteriaMode::AllOf, true)) continue;
    if (MatchCriteria(facts, CriteriaOf(child.Get(), "exclude_"), CriteriaMode::AnyOf, false)) continue;
    return child;
  }
  return InterfacePtr<IObj>();
}

InterfacePtr<IObj> BandwidthLimiter::FindOrCreateUser(IBandwidthVisitor& visitor, const PackedAddress& address) {
  InterfacePtr<IObj> users = visitor.UsersList();
  IChildList* list = CastTo<IChildList>(users.Get());
  if (!list) return InterfacePtr<IObj>();
  const std::string userName = visitor.UserName();
  const std::string session = visitor.SessionName();
  const PackedAddress addressKey = MaskAddress(address, uint32_t(address.size() >= 2 ? address.size() - 2 : 0) * 8);
  auto find = [list](uint32_t key, const Value& wanted) -> InterfacePtr<IObj> {
    for (const InterfacePtr<IObj>& child : list->Data()) {
      if (PropertyOf(child.Get(), key) == wanted) return child;
    }
    return InterfacePtr<IObj>();
  };
  PropertyMap made;
  made.Set(Value(bwkey::kType), Value(bwkey::kUserType));
  made.Set(Value(bwkey::kSiteName), Value(visitor.SiteName()));
  if (!userName.empty()) {
    if (InterfacePtr<IObj> found = find(bwkey::kName, Value(userName))) return found;
    made.Set(Value(bwkey::kName), Value(userName));
  } else {
    if (InterfacePtr<IObj> found = find(bwkey::kSid, Value(session))) return found;
    if (InterfacePtr<IObj> found = find(bwkey::kAddressKey, Value(addressKey))) return found;
    made.Set(Value(bwkey::kSid), Value(session));
    made.Set(Value(bwkey::kAddressKey), Value(addressKey));
  }
  try {
    return CreateObject(*ServiceRegistry::GetFactory(service::kUsers), std::move(made), ConstructionStack{users});
  } catch (const IFactory::UnknownObjTypeException&) {
    // No per-user accounting in this program: server and group only.
    return InterfacePtr<IObj>();
  }
}

class BandwidthLimiter::CloseHook {
 public:
  CloseHook(InterfacePtr<IObj> limiter, InterfacePtr<IObj> group, InterfacePtr<IObj> user, uint64_t id,
            std::shared_ptr<TransferEnd> transfer)
      : limiter_(std::move(limiter)), group_(std::move(group)), user_(std::move(user)), id_(id),
        transfer_(std::move(transfer)) {}
  void operator()(IHTTPRequestSocket* stream) const {
    auto* limiter = static_cast<BandwidthLimiter*>(CastTo<IProp>(limiter_.Get()));
    limiter->DetachConnection(id_, stream, user_.Get(), transfer_);
  }

 private:
  InterfacePtr<IObj> limiter_;
  InterfacePtr<IObj> group_;  // keeps the group's record and meters valid for the stream
  InterfacePtr<IObj> user_;
  uint64_t id_;
  std::shared_ptr<TransferEnd> transfer_;
};

void BandwidthLimiter::AttachConnection(const InterfacePtr<IBandwidthVisitor>& visitor,
                                        const InterfacePtr<IHTTPRequestSocket>& stream, TransferEnd transfer) {
  if (!visitor || !stream || destroyed_) return;
  ConnectionFacts facts;
  facts.address = stream->GetRemoteAddress();
  facts.userName = visitor->UserName();
  facts.level = visitor->Level();
  facts.siteName = visitor->SiteName();
  facts.path = visitor->RequestPath();

  InterfacePtr<IObj> group = ChooseGroup(facts);
  InterfacePtr<IObj> user = FindOrCreateUser(*visitor, facts.address);

  IProp* userProperties = CastTo<IProp>(user.Get());
  if (userProperties) {
    IObj* limitsFrom = group ? group.Get() : static_cast<IObj*>(static_cast<IProp*>(this));
    userProperties->Set(Value(bwkey::kInLimit), PropertyOf(limitsFrom, bwkey::kInUserLimit));
    userProperties->Set(Value(bwkey::kOutLimit), PropertyOf(limitsFrom, bwkey::kOutUserLimit));
  }
  IProp* streamProperties = CastTo<IProp>(stream.Get());
  if (streamProperties) {
    streamProperties->Set(Value(kGroupBucketsPropertyId),
                          Value(PointerList{PointerOf(group.Get(), bwkey::kThrottleGroup),
                                            PointerOf(user.Get(), bwkey::kThrottleGroup)}));
  }

  // Meters: in, a separator, out. A missing meter is left out rather than
  // given as a null, which would read as the separator.
  PointerList meters{&store_.In()};
  auto add = [&meters](IObj* owner, uint32_t key) {
    if (void* meter = PointerOf(owner, key)) meters.push_back(meter);
  };
  add(group.Get(), bwkey::kStIn);
  add(user.Get(), bwkey::kStIn);
  meters.push_back(nullptr);
  meters.push_back(&store_.Out());
  add(group.Get(), bwkey::kStOut);
  add(user.Get(), bwkey::kStOut);
  if (!transfer) {
    // The request that brought the connection here was counted by the
    // server's meter only.
    const Value received = streamProperties ? streamProperties->Get(Value(httpprop::kHeadLength)) : Value();
    const uint64_t head = uint32_t(NumberOr0(received)) + 8ull;
    for (IObj* owner : {group.Get(), user.Get()}) {
      if (auto* meter = static_cast<TrafficMeter*>(PointerOf(owner, bwkey::kStIn))) meter->AddBytes(head);
    }
  }
  if (streamProperties) streamProperties->Set(Value(kTrafficMetersPropertyId), Value(std::move(meters)));

  auto holder = std::make_shared<TransferEnd>();
  if (!transfer) {
    InterfacePtr<IObj> transfers(GetTransfersService().Get());
    if (IMsg* service = CastTo<IMsg>(transfers.Get())) {
      const Value answer =
          service->Handle(Value(bwkey::kTrack), Value(ValueList{Value(visitor->UserObject()), Value(stream)}));
      if (answer.Type() == ValueType::Function) {
        ValueFunction end = answer.GetFunction();
        *holder = [end] { end(Value()); };
      }
    }
  } else {
    *holder = std::move(transfer);
  }

  if (userProperties) {
    const uint64_t count = NumberOr0(userProperties->GetRef(Value(bwkey::kConnectionCount)));
    userProperties->Set(Value(bwkey::kConnectionCount), Value(int64_t(count + 1)));
  }

  const uint64_t id = nextConnectionId_++;
  connections_.push_back(LimitedConnection{id, holder, stream, visitor});
  CloseHook hook(InterfacePtr<IObj>(static_cast<IProp*>(this)), group, user, id, holder);
  if (HttpCloseHandler previous = stream->SetCloseHandler(hook)) previous(nullptr);
}

void BandwidthLimiter::DetachConnection(uint64_t id, IHTTPRequestSocket* stream, IObj* user,
                                        const std::shared_ptr<TransferEnd>& transfer) {
  if (IProp* userProperties = CastTo<IProp>(user)) {
    const uint64_t count = NumberOr0(userProperties->GetRef(Value(bwkey::kConnectionCount)));
    userProperties->Set(Value(bwkey::kConnectionCount), Value(int64_t(count > 0 ? count - 1 : 0)));
  }
  if (transfer && *transfer) std::exchange(*transfer, nullptr)();
  if (IProp* streamProperties = CastTo<IProp>(stream)) {
    streamProperties->Set(Value(kGroupBucketsPropertyId), Value(PointerList{nullptr, nullptr}));
    // Counted by the server alone from now on; by nothing once the service
    // is gone, since its meters go with it.
    streamProperties->Set(Value(kTrafficMetersPropertyId),
                          Value(destroyed_ ? PointerList{} : PointerList{&store_.In(), nullptr, &store_.Out()}));
  }
  auto record = std::find_if(connections_.begin(), connections_.end(),
                             [id](const LimitedConnection& c) { return c.id == id; });
  if (record != connections_.end()) connections_.erase(record);
}

void BandwidthLimiter::ReattachConnections() {
  std::vector<uint64_t> ids;
  for (const LimitedConnection& connection : connections_) ids.push_back(connection.id);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    auto record = std::find_if(connections_.begin(), connections_.end(),
                               [wanted = *id](const LimitedConnection& c) { return c.id == wanted; });
    if (record == connections_.end()) continue;
    TransferEnd transfer = std::exchange(*record->transfer, nullptr);
    InterfacePtr<IBandwidthVisitor> visitor = record->visitor;
    InterfacePtr<IHTTPRequestSocket> stream = record->stream;
    // An empty end callable marks a new connection; one kept from before
    // must not be taken for that.
    if (!transfer) transfer = [] {};
    AttachConnection(visitor, stream, std::move(transfer));
  }
}

InterfacePtr<IObj> StartBandwidthService() {
  PropertyMap properties;
  properties.Set(Value(bwkey::kType), Value(bwkey::kBandwidthType));
  InterfacePtr<IObj> limiter =
      CreateObject(*ServiceRegistry::GetFactory(service::kBandwidth), std::move(properties), ConstructionStack{});
  SetBandwidthService(limiter.Get());
  if (IProp* running = CastTo<IProp>(limiter.Get())) running->Set(Value(bwkey::kRunning), Value::Bool(true));
  return limiter;
}

void StopBandwidthService() {
  InterfacePtr<IObj> limiter(GetBandwidthService().Get());
  if (IMsg* messages = CastTo<IMsg>(limiter.Get())) messages->Handle(Value(bwkey::kStopAll), Value());
  SetBandwidthService(nullptr);
}

}  // namespace bh
