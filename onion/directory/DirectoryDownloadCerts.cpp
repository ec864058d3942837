#include "onion/directory/DirectoryDownloadCerts.h"

#include <string>
#include <utility>

#include "core/app/Application.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "net/NetError.h"
#include "net/NetworkLoop.h"
#include "net/address/PackedAddress.h"
#include "net/geo/CountryTable.h"
#include "onion/OnionErrors.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/DirectoryRequest.h"
#include "onion/directory/DownloadShared.h"

namespace bh {

namespace {

using namespace download;


const ClassRegistration kCertsDownloadRegistration(service::kTor, BH_ID("directory_download_certs"),
                                                   MakeObject<DirectoryDownloadCerts>);

}  // namespace

Value DirectoryDownloadCerts::Get(const Value& key) {
  const std::string location = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  switch (key.AsUInt32()) {
    case dirkey::kSName: return ContainerObjectBase::Get(Value(dirkey::kLocation4));
    case dirkey::kSStatus: return ContainerObjectBase::Get(Value(kOrderKey));
    case dirkey::kDStatus: {
      if (ContainerObjectBase::Get(Value(kRunningKey)).IsTrue()) return Value("Downloading auth certs");
      return download::EndedStatusText(ContainerObjectBase::Get(Value(kErrorKey)), "Complete");
    }
    case dirkey::kDName:
      return Value(ValueList{Value(StringList{CountryCodeOfAddress(location)}), Value("AC " + FormatEndpoint(location))});
    case BH_ID("tt_name"): {
      return Value(download::Tooltip("Authority cert update", location));
    }
    default: return ContainerObjectBase::Get(key);
  }
}

uint64_t DirectoryDownloadCerts::NextOrder() { return download::NextOrder(GetOwner().Get()); }

void DirectoryDownloadCerts::CancelStep() {
  std::function<void()> cancel = std::exchange(step_, nullptr);
  if (cancel) cancel();
}

void DirectoryDownloadCerts::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != kRunningKey || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) {
    Set(Value(kOrderKey), Value(static_cast<unsigned long long>(NextOrder() | kStartedBit)));
    Set(Value(kErrorKey), Value());
    InterfacePtr<IObj> self(Identity());
    step_ = GetNetworkApplication().AddTimedTask(MonotonicNanoseconds() + kConnectDelayNs, [self, this] {
      step_ = nullptr;
      Connect();
    });
    return;
  }
  Set(Value(kStopMsKey), Value(static_cast<uint32_t>(MonotonicMilliseconds())));
  Set(Value(kOrderKey), Value(static_cast<unsigned long long>(~NextOrder())));
  CancelStep();
}

void DirectoryDownloadCerts::Connect() {
  const PackedAddress server = ContainerObjectBase::Get(Value(dirkey::kLocation4)).CopyString();
  InterfacePtr<IObj> self(Identity());
  step_ = StartDirectoryRequest(
      server, CertsRequestText(server),
      [](uint32_t status) -> NetErrorCode { return status == 200 ? 0 : onionerr::kBadResponse; },
      [self, this](std::string body, NetErrorCode code) {
        step_ = nullptr;
        if (code != 0) {
          Fail(code);
        } else {
          Deliver(std::move(body));
        }
      });
}

void DirectoryDownloadCerts::Deliver(std::string body) {
  IOwned* list = CastTo<IOwned>(GetOwner().Get());
  ObjRef<IObj> directory = list != nullptr ? list->GetOwner() : ObjRef<IObj>();
  IMsg* target = CastTo<IMsg>(directory.Get());
  const Value answer = target != nullptr ? target->Handle(Value(BH_ID("got_certs")), Value(std::move(body))) : Value();
  if (answer.IsInteger() && answer.ToInt64Or(0) != 0) {
    Fail(static_cast<uint32_t>(answer.ToInt64Or(0)));
    return;
  }
  Set(Value(kRunningKey), Value(int32_t{0}));
}

void DirectoryDownloadCerts::Fail(uint32_t code) {
  Set(Value(kErrorKey), Value(static_cast<int32_t>(code)));
  Set(Value(kRunningKey), Value());
}

Value DirectoryDownloadCerts::Handle(const Value&, const Value&) { return Value(ValueType::Absent); }

void DirectoryDownloadCerts::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kRunningKey), Value(uint32_t{0}));
  ContainerObjectBase::Destroy(std::move(properties));
}

}  // namespace bh
